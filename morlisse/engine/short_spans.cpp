// Learned short spans: which texts may be a span, learning a span the user rewrote by hand, the best learned span
// at a commit with its mode, and the feedback of an applied span (kept: an implicit accept; erased at once by a
// backspace: a rejection).
#include "morlisse/engine/short_spans.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "morlisse/base/utf8.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

// Longest compact key of one word of a span, and the bounds of the compact key of the whole span.
constexpr std::size_t MAX_SPAN_WORD_KEY = 8;
constexpr std::size_t MIN_SPAN_KEY = 3;
constexpr std::size_t MAX_SPAN_KEY = 14;
constexpr double MIN_SPAN_SIMILARITY = 0.52;

// Weights of the span paths.
constexpr double MANUAL_SPAN_WEIGHT = 1.0;
constexpr double IMPLICIT_SPAN_WEIGHT = 0.22;

// The modes of a learned span, one line each.
constexpr double HOLD_MIN_REJECTIONS = 1.0;           // held: rejected once at least,
constexpr double HOLD_MAX_TRUST = 0.72;               // trusted less than this,
constexpr double HOLD_ACCEPTS_ALLOWANCE = 3.0;        // and accepted at most this often,
constexpr double HOLD_ACCEPTS_OVER_REJECTIONS = 2.0;  // or this much more often than rejected, whichever is more
constexpr double APPLY_MIN_ACCEPTS = 3.0;             // applied: accepted this often at least,
constexpr double APPLY_MIN_ACCEPT_RATE = 0.6;         // in this share of its decisions at least,
constexpr double APPLY_MIN_TRUST = 0.68;              // trusted this far,
constexpr double APPLY_MIN_STRENGTH = 0.42;           // and this strong
constexpr double SUGGEST_MIN_ACCEPTS = 1.0;           // suggested: accepted once at least,
constexpr double SUGGEST_MIN_STRENGTH = 0.18;         // and this strong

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

// What the store says of a source's best rewrite: how often it was accepted, in which share of its decisions, how
// far it is trusted and how often it was rejected; from the rewrite's own counters when the pair has no decisions.
struct SpanEvidence {
    bool available = false;
    double rejections = 0.0;
    double exact_accepts = 0.0;
    double accept_rate = 0.0;
    double trust = 0.0;
    double strength = 0.0;
};

SpanEvidence span_evidence(const Json& metrics, const LearnedSpanCandidate& best, double strength) {
    SpanEvidence evidence;
    evidence.strength = strength;
    evidence.available = metric(metrics, "available") > 0.0;
    evidence.rejections = metric(metrics, "auto_reject_count");
    if (evidence.available) {
        evidence.exact_accepts = metric(metrics, "decision_accept_count");
        evidence.accept_rate = metric(metrics, "progress_accept_rate");
        evidence.trust = metric(metrics, "trust_score");
    } else {
        evidence.exact_accepts = best.count;
        evidence.accept_rate = clamp(best.accept_count / std::max(1.0, best.count), 0.0, 1.0);
        evidence.trust = clamp(strength, 0.0, 1.0);
    }
    return evidence;
}

bool rejected_lately(const SpanEvidence& evidence) {
    return evidence.available && evidence.rejections >= HOLD_MIN_REJECTIONS && evidence.trust < HOLD_MAX_TRUST &&
           evidence.exact_accepts <=
               std::max(HOLD_ACCEPTS_ALLOWANCE, evidence.rejections + HOLD_ACCEPTS_OVER_REJECTIONS);
}

bool accepted_enough_to_apply(const SpanEvidence& evidence) {
    return evidence.exact_accepts >= APPLY_MIN_ACCEPTS && evidence.accept_rate >= APPLY_MIN_ACCEPT_RATE &&
           evidence.trust >= APPLY_MIN_TRUST && evidence.strength >= APPLY_MIN_STRENGTH;
}

bool accepted_enough_to_suggest(const SpanEvidence& evidence) {
    return evidence.exact_accepts >= SUGGEST_MIN_ACCEPTS && evidence.strength >= SUGGEST_MIN_STRENGTH;
}

// The mode of a span at a stage, or nothing when the span is too weak to be offered.
std::optional<ShortSpanMode> span_mode(const SpanEvidence& evidence, const LearningStage& stage) {
    if (rejected_lately(evidence)) return ShortSpanMode::hold;
    if (applies_at(stage) && accepted_enough_to_apply(evidence)) return ShortSpanMode::apply;
    if (accepted_enough_to_suggest(evidence)) return ShortSpanMode::suggest;
    return std::nullopt;
}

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

std::string_view short_span_mode_text(ShortSpanMode mode) {
    switch (mode) {
        case ShortSpanMode::hold: return SHORT_SPAN_MODE_HOLD;
        case ShortSpanMode::apply: return SHORT_SPAN_MODE_APPLY;
        case ShortSpanMode::suggest: return SHORT_SPAN_MODE_SUGGEST;
    }
    return SHORT_SPAN_MODE_HOLD;
}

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

LearnedShortSpans::LearnedShortSpans(std::shared_ptr<LearnedSpanRewriteStore> store) : store_(std::move(store)) {}

// ---- Shape tests ----------------------------------------------------------------------------------------------------

bool LearnedShortSpans::is_source(std::string_view source_seq) {
    const std::string clean = safe_token_clean(source_seq);
    if (clean.empty()) return false;
    return short_span_words(extract_tokens(clean)) && key_length_fits(clean);
}

bool LearnedShortSpans::is_rewrite_candidate(std::string_view source_seq, std::string_view corrected_seq) {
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

bool LearnedShortSpans::observe_manual_rewrite(std::string_view source_seq, std::string_view corrected_seq,
                                               std::int64_t now_ms) const {
    store_->maybe_reload();
    if (!is_rewrite_candidate(source_seq, corrected_seq)) return false;
    store_->observe(source_seq, corrected_seq, MANUAL_SPAN_WEIGHT, now_ms,
                    {.decision_accept_delta = 1.0, .manual_accept_delta = 1.0});
    return true;
}

bool LearnedShortSpans::observe_rejection(std::string_view source_seq, std::string_view corrected_seq,
                                          std::int64_t now_ms) const {
    store_->maybe_reload();
    return store_->observe_feedback(source_seq, corrected_seq, now_ms,
                                    {.decision_delta = 1.0, .decision_accept_delta = 0.0, .auto_reject_delta = 1.0});
}

void LearnedShortSpans::learn_implicit_accept(std::string_view source_seq, std::string_view corrected_seq,
                                              std::int64_t now_ms) const {
    store_->observe(source_seq, corrected_seq, IMPLICIT_SPAN_WEIGHT, now_ms,
                    {.decision_accept_delta = 1.0, .auto_accept_delta = 1.0});
}

// ---- The best learned span at a commit --------------------------------------------------------------------------

std::optional<ShortSpanChoice> LearnedShortSpans::best(std::span<const std::string> previous_raw_tokens,
                                                       std::string_view current_raw_token, std::int64_t now_ms,
                                                       const LearningStage& stage_in_force) const {
    store_->maybe_reload();
    const std::string current = safe_token_clean(current_raw_token);
    if (current.empty()) return std::nullopt;

    // Each word count gives at most one proposal, and the longer span wins whatever the modes: the first word count
    // that gives a proposal is the answer.
    for (const std::size_t count : {std::size_t{3}, std::size_t{2}}) {
        if (previous_raw_tokens.size() < count - 1) continue;
        std::vector<std::string> words(previous_raw_tokens.end() - static_cast<std::ptrdiff_t>(count - 1),
                                       previous_raw_tokens.end());
        words.push_back(current);
        const std::string source = join_words(words);
        if (!is_source(source)) continue;
        const std::optional<LearnedSpanCandidate> best = store_->best_for(source);
        if (!best) continue;

        const double strength = store_->rewrite_score(source, now_ms);
        const Json metrics = store_->pair_decision_metrics(source, best->corrected_seq);
        const std::optional<ShortSpanMode> mode = span_mode(span_evidence(metrics, *best, strength), stage_in_force);
        if (!mode) continue;
        return ShortSpanChoice{*mode, LearnedShortSpanProposal{.token_count = static_cast<std::int64_t>(count),
                                                               .corrected_seq = best->corrected_seq,
                                                               .mode = std::string(short_span_mode_text(*mode)),
                                                               .reason = std::string(reason_text(*mode)),
                                                               .strength = strength,
                                                               .source_seq = source,
                                                               .kind = text_metric(metrics, "kind")}};
    }
    return std::nullopt;
}

// ---- The feedback marker ------------------------------------------------------------------------------------------

void LearnedShortSpans::arm_feedback_marker(EngineState& state, std::string_view source_seq,
                                            std::string_view corrected_seq, std::int64_t now_ms) {
    state.last_short_span_source = safe_token_clean(source_seq);
    state.last_short_span_target = safe_token_clean(corrected_seq);
    state.last_short_span_ts_ms = now_ms;
}

void LearnedShortSpans::clear_feedback_marker(EngineState& state) {
    state.last_short_span_source.clear();
    state.last_short_span_target.clear();
    state.last_short_span_ts_ms = 0;
}

void LearnedShortSpans::record_backspace_feedback(EngineState& state, std::int64_t now_ms,
                                                  std::int64_t accept_window_ms) const {
    const std::string source = safe_token_clean(state.last_short_span_source);
    const std::string target = safe_token_clean(state.last_short_span_target);
    if (source.empty() || target.empty()) return;
    const bool in_time = now_ms - state.last_short_span_ts_ms <= accept_window_ms;
    const bool right_after = in_time && ends_with_span_words(state.committed_text, target);
    // The marker goes first: a failed write of the rejection passes to the caller with the state already settled.
    clear_feedback_marker(state);
    if (right_after) observe_rejection(source, target, now_ms);
}

}  // namespace morlisse
