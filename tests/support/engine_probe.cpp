/*
 * Forwards the probe's calls to the engine's current stages and rule functions, and supplies the
 * engines, hint clients and typing helpers that tests build on. Commit operations assemble their
 * stage afresh on each call from the engine's own sources, while the short-span operations go
 * through the engine's learned-span member or its static functions. A typical test takes an engine
 * from one of the factories, seeds its learning store if a stage matters, then types text and
 * looks at the event results or the committed text. The engines kept per stage are shared by the
 * whole process; those from the other factories belong to the caller.
 */
#include "support/engine_probe.hpp"

#include <algorithm>
#include <map>
#include <memory>

#include "morlisse/base/utf8.hpp"
#include "morlisse/engine/bracketed_segments.hpp"
#include "morlisse/engine/commit/commit_analyst.hpp"
#include "morlisse/engine/commit/commit_judges.hpp"
#include "morlisse/engine/commit/false_space_repair.hpp"
#include "morlisse/engine/commit/grammar_commit_stage.hpp"
#include "morlisse/engine/commit/material_commit_stage.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/vector_hints/qdrant_names.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse::test_support {

// ---- The commit stages' operations ---------------------------------------------------------------------------------

std::optional<std::string> EngineProbe::_best_false_space_resegment(std::string_view previous,
                                                                    std::string_view current, std::int64_t now_ms,
                                                                    const EngineConfig& cfg, bool analyse) {
    // The repair is built from these three locals, so they are declared first and outlive the call
    // on the temporary.
    CommitAnalyst analysis(*this);
    const engine_detail::CommitSources sources = engine_detail::commit_sources(*this);
    const engine_detail::CommitJudges judges(sources);
    return engine_detail::FalseSpaceRepair(sources, judges, analysis).best_resegment(previous, current, now_ms, cfg,
                                                                                     analyse);
}

bool EngineProbe::_bracketed_segment_has_space(const EngineState& state) {
    return engine_detail::bracketed_segment_has_space(state.committed_text);
}

std::optional<std::string> EngineProbe::_completed_bracketed_entity(const EngineState& state,
                                                                    std::string_view delimiter) {
    return engine_detail::completed_bracketed_entity(state.committed_text, delimiter);
}

bool EngineProbe::_inside_brackets(const EngineState& state) {
    return engine_detail::inside_unclosed_brackets(state.committed_text);
}

std::int64_t EngineProbe::_last_unclosed_bracket_open(std::string_view text) {
    return engine_detail::last_unclosed_bracket_open(text);
}

engine_detail::PreviousMerge EngineProbe::_maybe_merge_previous(std::string_view committed, std::string_view token,
                                                                const engine_detail::TypedWordContext* typed_context) const {
    const engine_detail::CommitSources sources = engine_detail::commit_sources(*this);
    const engine_detail::CommitJudges judges(sources);
    return engine_detail::MaterialCommitStage(sources, judges).merge_previous(committed, token, typed_context);
}

// The transition depends on the rewrite result alone, so neither an engine nor its sources are
// needed.
engine_detail::GrammarTransition EngineProbe::_prepare_grammar_commit(const GrammarRewriteResult& result) {
    return engine_detail::GrammarCommitStage::transition_of(result);
}

std::string EngineProbe::_remove_last_committed_tokens(std::string_view committed, std::int64_t count) {
    return engine_detail::MaterialCommitStage::without_last_tokens(committed, count);
}

// ---- The pair judgements and the length policy ---------------------------------------------------------------------

std::string EngineProbe::_candidate_display_key(std::string_view candidate) {
    return engine_detail::candidate_display_key(candidate);
}

std::string EngineProbe::_error_family(std::string_view typed, std::string_view candidate) {
    return std::string(error_family_text(engine_detail::error_family_of(typed, candidate)));
}

bool EngineProbe::_is_long_noisy_word_pair(std::string_view typed_normal, std::string_view candidate_normal) {
    return engine_detail::long_noisy_word_pair(typed_normal, candidate_normal);
}

engine_detail::TokenLengthPolicy EngineProbe::_length_policy(std::int64_t token_len, const EngineConfig& config) {
    return engine_detail::token_length_policy(token_len, config);
}

// ---- Learned short spans ----------------------------------------------------------------------------------------

void EngineProbe::_arm_short_span_feedback_marker(EngineState& state, std::string_view source_seq,
                                                  std::string_view corrected_seq, std::int64_t now_ms) {
    LearnedShortSpans::arm_feedback_marker(state, source_seq, corrected_seq, now_ms);
}

std::optional<LearnedShortSpanProposal> EngineProbe::_best_learned_short_span(
    std::span<const std::string> previous_raw_tokens, std::string_view current_raw_token, std::int64_t now_ms,
    const std::optional<LearningStage>& stage) {
    // An absent stage is resolved at call time, so pairs learned since the previous call can
    // change the stage used here.
    const LearningStage stage_in_force = stage ? *stage : learning_stage();
    std::optional<ShortSpanChoice> choice =
        learned_short_spans_.best(previous_raw_tokens, current_raw_token, now_ms, stage_in_force);
    if (!choice) return std::nullopt;
    // Only the proposal leaves; whatever else the choice carries is dropped.
    return std::move(choice->proposal);
}

std::optional<std::pair<std::int64_t, std::string>> EngineProbe::_best_span_rewrite(
    std::span<const std::string> previous_raw_tokens, std::string_view current_raw_token, std::int64_t now_ms) {
    // No stage is passed, so the search runs at the engine's current one.
    std::optional<LearnedShortSpanProposal> proposal =
        _best_learned_short_span(previous_raw_tokens, current_raw_token, now_ms);
    if (!proposal) return std::nullopt;
    return std::make_pair(proposal->token_count, std::move(proposal->corrected_seq));
}

void EngineProbe::_clear_short_span_feedback_marker(EngineState& state) {
    LearnedShortSpans::clear_feedback_marker(state);
}

bool EngineProbe::_is_short_span_rewrite_candidate(std::string_view source_seq, std::string_view corrected_seq) {
    return LearnedShortSpans::is_rewrite_candidate(source_seq, corrected_seq);
}

void EngineProbe::_maybe_record_short_span_backspace_feedback(EngineState& state, std::int64_t now_ms,
                                                              const EngineConfig& cfg) {
    // The acceptance window is the only setting read from cfg; changing other fields for this call
    // has no effect.
    learned_short_spans_.record_backspace_feedback(state, now_ms, cfg.accept_learn_window_ms);
}

// ---- Hint clients ---------------------------------------------------------------------------------------------------

std::shared_ptr<QdrantRuntime> hints_off() {
    QdrantSettings settings;
    settings.enabled = false;
    return std::make_shared<QdrantRuntime>(settings);
}

// The base client gets default settings, unlike hints_off, which clears the enabled flag. The
// three overrides below answer in place of a server.
HintStandIn::HintStandIn() : QdrantRuntime(QdrantSettings{}) {}

std::vector<std::string> HintStandIn::fetch_collection_names(const std::string&) {
    std::vector<std::string> names;
    for (const auto& [logical, actual] : collection_names()) names.push_back(actual);
    return names;
}

Json HintStandIn::fetch_collection_config(const std::string&, const std::string&) {
    // Every collection reports the same vector size and distance, whatever its name.
    return Json{{"params", {{"vectors", {{"size", 256}, {"distance", "Cosine"}}}}}};
}

Json HintStandIn::request_hits(const std::string&, const std::string& collection, const std::vector<double>&,
                               std::int64_t) {
    // The client asks by actual name while tests set hits by logical name, so the name is mapped
    // back here. The limit is ignored: a test that sets ten hits gets ten, even if fewer were
    // asked for.
    for (const auto& [logical, actual] : collection_names()) {
        if (actual != collection) continue;
        // Logged before the lookup, so a search without prepared hits still counts. A collection
        // name that matches none is not logged.
        searched.push_back(logical);
        const auto found = hits.find(logical);
        return found == hits.end() ? Json::array() : found->second;
    }
    return Json::array();
}

// For "été " with the clock at 1000, three char events go out at 1000, 1030 and 1060 and a
// delimiter at 1090, and the clock ends at 1120. Passing the same clock to a second call therefore
// continues the typing at the same pace. A combining accent is a code point of its own and gets
// its own event.
std::vector<EventResult> type_text(RealTimeEngine& engine, EngineState& state, std::string_view text,
                                   std::int64_t& clock, bool learn) {
    std::vector<EventResult> results;
    for (const char32_t cp : utf8_decode(text)) {
        std::string ch;
        utf8_append(ch, cp);
        const bool word = is_word_char(ch);
        results.push_back(engine.process_event(state, word ? "char" : "delimiter",
                                               {.value = ch, .ts_ms = clock, .learn = learn}));
        clock += 30;
    }
    return results;
}

void seed_learning_stage(LearnedCorrectionStore& store, std::string_view stage_id) {
    // An id not listed here leaves the count at zero and seeds nothing, just like "cold_start".
    int pairs = 0;
    if (stage_id == "guided") pairs = 5;
    if (stage_id == "personal") pairs = 15;
    if (stage_id == "mature") pairs = 25;
    if (stage_id == "expert") pairs = 36;
    for (int i = 0; i < pairs; ++i) {
        // The first added letter is the group and the second the member: i = 7 gives "wqvbb"
        // corrected to "wqzb", and i = 35 gives "wqvff" corrected to "wqzf". Typed forms stay
        // distinct while six of them share a corrected word, so the 5 guided pairs all reach
        // "wqza" and the 25 mature pairs reach five words.
        const std::string typed = std::string("wqv") + char('a' + i / 6) + char('a' + i % 6);
        const std::string corrected = std::string("wqz") + char('a' + i / 6);
        store.observe_delta(typed, corrected, 1.0, 1'700'000'000'000);
        store.observe_delta(typed, corrected, 1.0, 1'700'000'000'000);
    }
}

LearningStage stage_named(std::string_view stage_id) {
    static constexpr std::string_view IDS[] = {"cold_start", "guided", "personal", "mature", "expert"};
    LearningStage stage;
    stage.stage_id = std::string(stage_id);
    // The rank is the position in the list, from 0 for "cold_start" to 4 for "expert". An unknown
    // id is not rejected: the search stops at the end and gives rank 5.
    stage.rank = std::find(std::begin(IDS), std::end(IDS), stage_id) - std::begin(IDS);
    return stage;
}

// Without extra words the fixture lexicon is used as it is; with them a lexicon is built for this
// call from the merged list. A null client is replaced by one with hints off.
std::unique_ptr<EngineProbe> fixture_engine(const std::filesystem::path& folder,
                                            std::shared_ptr<QdrantRuntime> qdrant,
                                            const std::vector<FrequencyEntry>& extra_words) {
    std::shared_ptr<LexiconStore> lexicon;
    if (extra_words.empty()) {
        lexicon = fixture_lexicon(folder);
    } else {
        std::vector<FrequencyEntry> entries = fixture_word_entries();
        entries.insert(entries.end(), extra_words.begin(), extra_words.end());
        // Extra words were appended, so the merged list has to be put back in descending
        // frequency. The stable sort leaves a fixture word ahead of an extra word of equal
        // frequency.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const FrequencyEntry& a, const FrequencyEntry& b) { return a.zipf > b.zipf; });
        lexicon = LexiconStore::build(fixture_config(folder), WordFrequencyList::from_entries(std::move(entries)));
    }
    return std::make_unique<EngineProbe>(RealTimeEngineOptions{
        .config = fixture_config(folder), .lexicon = lexicon, .qdrant = qdrant ? qdrant : hints_off()});
}

std::unique_ptr<EngineProbe> standard_engine(const std::filesystem::path& folder) {
    return std::make_unique<EngineProbe>(RealTimeEngineOptions{
        .config = fixture_config(folder), .lexicon = standard_lexicon(), .qdrant = hints_off()});
}

// The engine is built and seeded on the first request for a stage and reused afterwards, so
// anything a test teaches it stays visible to later tests in the same process. Tests that need a
// store of their own should take standard_engine with a separate folder.
EngineProbe& standard_engine_at_stage(const std::string& stage_id) {
    static std::map<std::string, std::unique_ptr<EngineProbe>> engines;
    // The lookup inserts an empty pointer for a new stage. If building the engine throws, the
    // entry stays empty and the next call tries again.
    auto& engine = engines[stage_id];
    if (!engine) {
        engine = standard_engine(fixture_temp_folder() / ("standard-" + stage_id));
        seed_learning_stage(*engine->learned, stage_id);
    }
    // The map owns the engine through a pointer, so this reference stays valid as other stages are
    // added.
    return *engine;
}

// The state is new and the clock starts at a fixed time, so no typing context or time gap carries
// over from an earlier call. The engine's learned pairs still apply: learning off stops new
// lessons, not the use of old ones.
std::string committed_after_typing(EngineProbe& engine, std::string_view text) {
    EngineState state = engine.new_state();
    std::int64_t clock = 1'700'000'000'000;
    type_text(engine, state, text, clock, /*learn=*/false);
    return state.committed_text;
}

}  // namespace morlisse::test_support
