// Learned short spans: which texts may be a span, learning a span the user rewrote by hand, the best learned span
// at a commit with its mode, and the feedback of an applied span (kept: an implicit accept; erased at once by a
// backspace: a rejection).
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "morlisse/base/clock.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

// Longest compact key of one word of a span, and the bounds of the compact key of the whole span.
constexpr std::size_t MAX_SPAN_WORD_KEY = 8;
constexpr std::size_t MIN_SPAN_KEY = 3;
constexpr std::size_t MAX_SPAN_KEY = 14;
constexpr double MIN_SPAN_SIMILARITY = 0.52;

// Weights and counters of the three span paths.
constexpr double MANUAL_SPAN_WEIGHT = 1.0;
constexpr double IMPLICIT_SPAN_WEIGHT = 0.22;

std::size_t compact_length(std::string_view text) { return utf8_length(compact_token_key(text)); }

bool key_length_fits(std::string_view text) {
    const std::size_t length = compact_length(text);
    return length >= MIN_SPAN_KEY && length <= MAX_SPAN_KEY;
}

// Two or three words, none with a compact key longer than a short word's.
bool short_span_words(const std::vector<std::string>& words) {
    if (words.size() < 2 || words.size() > 3) return false;
    return std::all_of(words.begin(), words.end(),
                       [](const std::string& word) { return compact_length(word) <= MAX_SPAN_WORD_KEY; });
}

std::string join_words(std::span<const std::string> words) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out.push_back(' ');
        out.append(word);
    }
    return out;
}

double metric(const Json& metrics, const char* key) {
    const Json* value = json_find(metrics, key);
    return value != nullptr && value->is_number() ? value->get<double>() : 0.0;
}

std::string text_metric(const Json& metrics, const char* key) {
    const Json* value = json_find(metrics, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool applies_at(const LearningStage& stage) { return stage.at_least(StageRank::mature); }

// Whether the committed text ends with the words of `target`, separated by white space alone and compared by
// key. The words of a span that a commit applied stand at the end of the text that way, however many they are.
bool ends_with_span_words(std::string_view committed, std::string_view target) {
    const std::vector<std::string> words = extract_tokens(target);
    if (words.empty()) return false;
    std::string rest = trim_ws_right(committed);
    for (std::size_t i = words.size(); i-- > 0;) {
        auto [before, word] = split_trailing_token(rest);
        if (word.empty() || normalized_token(word) != normalized_token(words[i])) return false;
        if (i == 0) break;
        rest = trim_ws_right(before);
        if (rest.size() == before.size()) return false;  // no white space between the two words
    }
    return true;
}

}  // namespace

Json to_json(const LearnedShortSpanProposal& proposal) {
    Json out = Json::object();
    json_append_member(out, "token_count", proposal.token_count);
    json_append_member(out, "corrected_seq", proposal.corrected_seq);
    json_append_member(out, "mode", proposal.mode);
    json_append_member(out, "reason", proposal.reason);
    json_append_member(out, "strength", proposal.strength);
    json_append_member(out, "source_seq", proposal.source_seq);
    json_append_member(out, "kind", proposal.kind);
    return out;
}

// ---- Shape tests ----------------------------------------------------------------------------------------------------

bool RealTimeEngine::_is_short_span_source(std::string_view source_seq) {
    const std::string clean = safe_token_clean(source_seq);
    if (clean.empty()) return false;
    return short_span_words(extract_tokens(clean)) && key_length_fits(clean);
}

bool RealTimeEngine::_is_short_span_rewrite_candidate(std::string_view source_seq, std::string_view corrected_seq) {
    const std::string source = safe_token_clean(source_seq);
    const std::string corrected = safe_token_clean(corrected_seq);
    if (source.empty() || corrected.empty() || normalized_token(source) == normalized_token(corrected)) return false;
    if (!short_span_words(extract_tokens(source))) return false;
    const std::size_t corrected_words = extract_tokens(corrected).size();
    if (corrected_words < 1 || corrected_words > 3) return false;
    if (!key_length_fits(source) || !key_length_fits(corrected)) return false;
    return similarity_ratio(compact_token_key(source), compact_token_key(corrected)) >= MIN_SPAN_SIMILARITY;
}

// ---- Learning and rejecting spans -----------------------------------------------------------------------------------

bool RealTimeEngine::observe_manual_span_rewrite(std::string_view source_seq, std::string_view corrected_seq,
                                                 const SpanRewriteOptions& options) {
    if (options.provenance == PROVENANCE_GRAMMAR_REWRITE) return false;
    span_rewrites->maybe_reload();
    if (!_is_short_span_rewrite_candidate(source_seq, corrected_seq)) return false;
    span_rewrites->observe(source_seq, corrected_seq, MANUAL_SPAN_WEIGHT, options.now_ms.value_or(now_ms()),
                           {.decision_accept_delta = 1.0, .manual_accept_delta = 1.0});
    return true;
}

bool RealTimeEngine::observe_short_span_negative_feedback(std::string_view source_seq,
                                                          std::string_view corrected_seq,
                                                          std::optional<std::int64_t> now) {
    span_rewrites->maybe_reload();
    return span_rewrites->observe_feedback(source_seq, corrected_seq, now.value_or(now_ms()),
                                           {.decision_delta = 1.0, .decision_accept_delta = 0.0,
                                            .auto_reject_delta = 1.0});
}

void RealTimeEngine::_learn_implicit_short_span_accept(std::string_view source_seq, std::string_view corrected_seq,
                                                       std::int64_t now, std::string_view provenance) {
    if (provenance == PROVENANCE_GRAMMAR_REWRITE) return;
    span_rewrites->observe(source_seq, corrected_seq, IMPLICIT_SPAN_WEIGHT, now,
                           {.decision_accept_delta = 1.0, .auto_accept_delta = 1.0});
}

// ---- The best learned span at a commit --------------------------------------------------------------------------

std::optional<LearnedShortSpanProposal> RealTimeEngine::_best_learned_short_span(
    std::span<const std::string> previous_raw_tokens, std::string_view current_raw_token, std::int64_t now,
    const std::optional<LearningStage>& stage) {
    span_rewrites->maybe_reload();
    const std::string current = safe_token_clean(current_raw_token);
    if (current.empty()) return std::nullopt;
    const LearningStage in_force = stage ? *stage : learning_stage();

    // Each word count gives at most one proposal, and the longer span wins whatever the modes: the first word count
    // that gives a proposal is the answer.
    for (const std::size_t count : {std::size_t{3}, std::size_t{2}}) {
        if (previous_raw_tokens.size() < count - 1) continue;
        std::vector<std::string> words(previous_raw_tokens.end() - static_cast<std::ptrdiff_t>(count - 1),
                                       previous_raw_tokens.end());
        words.push_back(current);
        const std::string source = join_words(words);
        if (!_is_short_span_source(source)) continue;
        const std::optional<LearnedSpanCandidate> best = span_rewrites->best_for(source);
        if (!best) continue;

        const double strength = span_rewrites->rewrite_score(source, now);
        const Json metrics = span_rewrites->pair_decision_metrics(source, best->corrected_seq);
        const bool available = metric(metrics, "available") > 0.0;
        const double rejections = metric(metrics, "auto_reject_count");
        double exact_accepts = 0.0;
        double accept_rate = 0.0;
        double trust = 0.0;
        if (available) {
            exact_accepts = metric(metrics, "decision_accept_count");
            accept_rate = metric(metrics, "progress_accept_rate");
            trust = metric(metrics, "trust_score");
        } else {
            exact_accepts = best->count;
            accept_rate = clamp(best->accept_count / std::max(1.0, best->count), 0.0, 1.0);
            trust = clamp(strength, 0.0, 1.0);
        }

        std::string_view mode;
        if (available && rejections >= 1.0 && trust < 0.72 && exact_accepts <= std::max(3.0, rejections + 2.0)) {
            mode = SHORT_SPAN_MODE_HOLD;
        } else if (applies_at(in_force) && exact_accepts >= 3.0 && accept_rate >= 0.6 && trust >= 0.68 &&
                   strength >= 0.42) {
            mode = SHORT_SPAN_MODE_APPLY;
        } else if (exact_accepts >= 1.0 && strength >= 0.18) {
            mode = SHORT_SPAN_MODE_SUGGEST;
        } else {
            continue;
        }
        return LearnedShortSpanProposal{.token_count = static_cast<std::int64_t>(count),
                                        .corrected_seq = best->corrected_seq,
                                        .mode = std::string(mode),
                                        .reason = "learned_short_span_" + std::string(mode),
                                        .strength = strength,
                                        .source_seq = source,
                                        .kind = text_metric(metrics, "kind")};
    }
    return std::nullopt;
}

std::optional<std::pair<std::int64_t, std::string>> RealTimeEngine::_best_span_rewrite(
    std::span<const std::string> previous_raw_tokens, std::string_view current_raw_token, std::int64_t now) {
    std::optional<LearnedShortSpanProposal> proposal =
        _best_learned_short_span(previous_raw_tokens, current_raw_token, now);
    if (!proposal) return std::nullopt;
    return std::make_pair(proposal->token_count, std::move(proposal->corrected_seq));
}

// ---- The feedback marker ------------------------------------------------------------------------------------------

void RealTimeEngine::_arm_short_span_feedback_marker(EngineState& state, std::string_view source_seq,
                                                     std::string_view corrected_seq, std::int64_t now) {
    state.last_short_span_source = safe_token_clean(source_seq);
    state.last_short_span_target = safe_token_clean(corrected_seq);
    state.last_short_span_ts_ms = now;
}

void RealTimeEngine::_clear_short_span_feedback_marker(EngineState& state) {
    state.last_short_span_source.clear();
    state.last_short_span_target.clear();
    state.last_short_span_ts_ms = 0;
}

void RealTimeEngine::_maybe_record_short_span_backspace_feedback(EngineState& state, std::int64_t now,
                                                                 const EngineConfig& cfg) {
    const std::string source = safe_token_clean(state.last_short_span_source);
    const std::string target = safe_token_clean(state.last_short_span_target);
    if (source.empty() || target.empty()) return;
    const bool in_time = now - state.last_short_span_ts_ms <= cfg.accept_learn_window_ms;
    const bool right_after = in_time && ends_with_span_words(state.committed_text, target);
    // The marker goes first: a failed write of the rejection passes to the caller with the state already settled.
    _clear_short_span_feedback_marker(state);
    if (right_after) observe_short_span_negative_feedback(source, target, now);
}

}  // namespace morlisse
