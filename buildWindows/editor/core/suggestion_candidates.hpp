// The alternatives the editor offers for one word: the suggestion list (for a word the engine wants to correct),
// the "OK" list (alternatives of a word that is already right), the filter every offered candidate passes, and the
// score record of each candidate. The rules read the engine and its lexicon through SuggestionServices, so that the
// window hands them the real engine (EngineSuggestionServices, under the engine's lock) and tests a stand-in.
//
//   EngineSuggestionServices services(engine, &config);
//   CandidateCollector collector(&services, {.text = text, .edit_span = span, .grammar_enabled = true});
//   std::optional<Decision> decision = services.analyze("bonjuor");
//   collector.suggestion_candidates("bonjuor", decision ? &*decision : nullptr);   // {"bonjour", ...}
//   candidate_surface("L’Été ")                                                     // "l'été"
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/base/ordered_map.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/records/models.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

// Lists of alternatives never hold more than this many entries (nor more than the configuration's max_candidates).
inline constexpr std::int64_t SUGGESTION_LIST_CAP = 10;
// A selection written with spaces is offered at most this many joined forms.
inline constexpr std::int64_t SELECTION_COMPACTION_CAP = 4;

// What the suggestion rules ask of the correction engine and its lexicon. The window's implementation answers with
// the window's configuration and clitics not suspended.
class SuggestionServices {
public:
    virtual ~SuggestionServices() = default;

    virtual std::int64_t max_candidates() const = 0;
    // The engine's analysis of one word; nothing when the engine gives none.
    virtual std::optional<morlisse::Decision> analyze(std::string_view word) = 0;
    virtual std::vector<std::string> grammar_candidates(std::string_view word, std::string_view previous,
                                                        std::string_view before_previous) = 0;
    virtual std::vector<std::string> completions(std::string_view word, std::int64_t limit) = 0;
    virtual morlisse::CandidateScore preview_score(std::string_view word, std::string_view candidate) = 0;
    virtual bool forbidden_prefix_drop(std::string_view source, std::string_view replacement) = 0;
    virtual bool implausible_split(std::string_view phrase) = 0;

    // The lexicon.
    virtual bool contains(std::string_view word) = 0;
    virtual std::string canonical(std::string_view word) = 0;
    virtual double word_score(std::string_view word) = 0;
    // Explicit replacements and elision candidates allowed.
    virtual std::vector<std::string> candidate_terms(std::string_view word) = 0;
    virtual std::optional<std::string> preferred_surface_variant(std::string_view word) = 0;
    virtual std::optional<std::string> preferred_surface_variant_for_menu(std::string_view word) = 0;
    // Every key of the spelling index within `max_distance` of `key`, in the index's order, the first `limit`.
    virtual std::vector<std::string> spelling_suggestions(std::string_view key, int max_distance,
                                                          std::size_t limit) = 0;

    // Learning from an accepted suggestion.
    virtual bool observe_manual_completion(std::string_view typed, std::string_view completion,
                                           std::int64_t now_ms) = 0;
    virtual bool observe_manual_span_rewrite(std::string_view source, std::string_view corrected,
                                             std::int64_t now_ms) = 0;
    virtual morlisse::ReplacementOutcome observe_manual_replacement(std::string_view typed,
                                                                    std::string_view replacement,
                                                                    std::int64_t now_ms) = 0;
};

// The real engine, borrowed for the calls of one step (the caller holds the engine meanwhile). `config` null: the
// engine's own configuration. `now_ms` stamps the analyses.
class EngineSuggestionServices final : public SuggestionServices {
public:
    EngineSuggestionServices(morlisse::RealTimeEngine& engine, const morlisse::EngineConfig* config,
                             std::int64_t now_ms)
        : engine_(engine), config_(config), now_ms_(now_ms) {}

    std::int64_t max_candidates() const override;
    std::optional<morlisse::Decision> analyze(std::string_view word) override;
    std::vector<std::string> grammar_candidates(std::string_view word, std::string_view previous,
                                                std::string_view before_previous) override;
    std::vector<std::string> completions(std::string_view word, std::int64_t limit) override;
    morlisse::CandidateScore preview_score(std::string_view word, std::string_view candidate) override;
    bool forbidden_prefix_drop(std::string_view source, std::string_view replacement) override;
    bool implausible_split(std::string_view phrase) override;
    bool contains(std::string_view word) override;
    std::string canonical(std::string_view word) override;
    double word_score(std::string_view word) override;
    std::vector<std::string> candidate_terms(std::string_view word) override;
    std::optional<std::string> preferred_surface_variant(std::string_view word) override;
    std::optional<std::string> preferred_surface_variant_for_menu(std::string_view word) override;
    std::vector<std::string> spelling_suggestions(std::string_view key, int max_distance,
                                                  std::size_t limit) override;
    bool observe_manual_completion(std::string_view typed, std::string_view completion,
                                   std::int64_t now_ms) override;
    bool observe_manual_span_rewrite(std::string_view source, std::string_view corrected,
                                     std::int64_t now_ms) override;
    morlisse::ReplacementOutcome observe_manual_replacement(std::string_view typed, std::string_view replacement,
                                                            std::int64_t now_ms) override;

private:
    morlisse::RealTimeEngine& engine_;
    const morlisse::EngineConfig* config_;
    std::int64_t now_ms_;
};

// The surface of a word or candidate: cleaned, lower case, straight apostrophes; accents, hyphens and inner spaces
// count. A list holds each surface once.
inline std::string candidate_surface(std::string_view text) { return morlisse::token_surface(text); }

// The score record of each candidate, keyed by surface_form_key, in order of arrival.
using CandidateScoresMap = morlisse::OrderedMap<std::string, morlisse::CandidateScore>;

// What the collectors read of the window.
struct SuggestionContext {
    std::string_view text;         // the buffer's text
    morlisse::SelectionSpan edit_span;  // the span the suggestion works on (the word at the cursor)
    bool has_selection = false;
    bool grammar_enabled = true;
};

// (previous word, word before it) before a character offset of the text; each "" when missing. The context runs
// across sentence ends.
std::pair<std::string, std::string> grammar_context_before_offset(std::string_view text, std::int64_t offset);

// Whether the candidate may be offered for the word: not empty, keeps the word's elision ("l'", "qu'"...), and,
// written with a space, not an implausible split. `services` null: splits are judged without a lexicon.
bool suggestion_candidate_allowed(SuggestionServices* services, std::string_view word, std::string_view candidate);

// Whether learned completions go before the other sources of the suggestion list.
bool should_prefer_completion_candidates(std::string_view word, const morlisse::Decision* decision);

// The collectors: plain lists built from `services` (null: no engine, every list empty) and the window's context.
class CandidateCollector {
public:
    CandidateCollector(SuggestionServices* services, SuggestionContext context)
        : services_(services), context_(context) {}

    // The smaller of 10 and the configuration's max_candidates.
    std::int64_t cap() const;

    // Alternatives for a word the engine wants to correct; empty without a decision.
    std::vector<std::string> suggestion_candidates(std::string_view word, const morlisse::Decision* decision,
                                                   bool prefer_completions = false) const;
    // Alternatives for a word that is right as it is; the word itself is never among them.
    std::vector<std::string> ok_composition_candidates(std::string_view word) const;
    // The grammar's alternatives, for the word at the cursor only.
    std::vector<std::string> contextual_grammar_candidates(std::string_view word) const;
    // Joined forms of a selection written with spaces ("tou jours" -> "toujours").
    std::vector<std::string> selection_compaction_candidates(std::string_view word) const;
    // The score of the decision's ranked candidates, then of the listed candidates they lack (scored by the
    // engine); empty without a decision.
    CandidateScoresMap candidate_scores_map(std::string_view word, const morlisse::Decision* decision,
                                            const std::vector<std::string>* candidates = nullptr) const;

private:
    SuggestionServices* services_;
    SuggestionContext context_;
};

}  // namespace ostrane
