// A stand-in for what the suggestion rules ask of the engine: every answer is a table the test fills, every call
// is counted, and the learning calls are logged in order.
//
//   StandInSuggestionServices engine;
//   engine.known = {"bonjour"};
//   engine.analyses["bonjuor"] = decision_with("bonjour", {{"bonjour", 0.9, 0.9}});
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "buildWindows/editor/core/suggestion_candidates.hpp"
#include "morlisse/grammar/grammar_fr.hpp"

namespace ostrane::test_support {

// A ranked candidate by its text, similarity and final score (the other scores 0.5).
struct Ranked {
    std::string candidate;
    double similarity = 0.9;
    double final_score = 0.9;
};

// Builds an analysis result whose scores are fixed, whatever the ranked list holds. The suggestion
// and the ranked candidates are independent: the suggestion is not looked up in the list, and an
// empty list is accepted.
inline morlisse::Decision decision_with(std::optional<std::string> suggestion, const std::vector<Ranked>& ranked,
                                        morlisse::DecisionAction action = morlisse::DecisionAction::suggest) {
    morlisse::Decision decision;
    decision.action = action;
    decision.reason = morlisse::AnalysisReason::gray_zone;
    decision.suggestion = std::move(suggestion);
    decision.confidence = 0.82;
    decision.final_score = 0.77;
    decision.error_score = 0.6;
    for (const Ranked& r : ranked) {
        // The values are positional: text, similarity, three middle scores held at 0.5, then the
        // final score. A Ranked of {"bonjour", 0.9, 0.8} becomes {"bonjour", 0.9, 0.5, 0.5, 0.5,
        // 0.8}.
        decision.candidates.push_back({r.candidate, r.similarity, 0.5, 0.5, 0.5, r.final_score});
    }
    return decision;
}

// Most tables are read with the exact text passed in, so "Bonjour" and "bonjour" are separate
// rows, and a missing row gives a neutral answer: no value, an empty list, the word itself or a
// default score. The set of known words is the exception, as it is asked by token surface.
class StandInSuggestionServices final : public SuggestionServices {
public:
    std::int64_t max_candidates_value = 16;
    std::map<std::string, morlisse::Decision> analyses;
    std::map<std::string, std::vector<std::string>> grammar;
    std::map<std::string, std::vector<std::string>> completion_table;
    // Pairs of source and replacement, in that order; a pair absent from the set is allowed.
    std::set<std::pair<std::string, std::string>> forbidden_drops;
    std::set<std::string> known;  // by token surface
    std::map<std::string, std::string> canonical_forms;
    std::map<std::string, double> word_scores;  // default 0.9
    std::map<std::string, std::vector<std::string>> terms;
    bool terms_throw = false;  // after giving the listed terms
    std::map<std::string, std::string> preferred;
    std::map<std::string, std::string> preferred_for_menu;
    std::map<std::string, std::vector<std::string>> spelling;  // by key
    bool spelling_throws = false;
    bool completion_learned = false;
    bool span_learned = false;
    // Returned for each manual replacement that does not throw, whatever words it was given.
    morlisse::ReplacementOutcome replacement_outcome{"reformulation", 0.0};
    bool learning_throws = false;

    // Counters and logs.
    std::map<std::string, int> analyze_calls;
    std::vector<std::pair<std::string, std::string>> grammar_contexts;  // (previous, before previous)
    std::vector<std::string> preview_calls;
    std::vector<std::pair<int, std::size_t>> spelling_calls;  // (distance, limit)
    std::vector<std::string> learning_log;

    std::int64_t max_candidates() const override { return max_candidates_value; }
    std::optional<morlisse::Decision> analyze(std::string_view word) override {
        // Counted before the lookup, so a word without a table row still shows that it was asked
        // for. A second call for the same word raises its count to 2, which lets a test see
        // repeated analyses.
        ++analyze_calls[std::string(word)];
        const auto found = analyses.find(std::string(word));
        if (found == analyses.end()) return std::nullopt;
        return found->second;
    }
    std::vector<std::string> grammar_candidates(std::string_view word, std::string_view previous,
                                                std::string_view before_previous) override {
        // The context is recorded but does not affect the answer, which depends on the word alone.
        grammar_contexts.emplace_back(previous, before_previous);
        return lookup(grammar, word);
    }
    std::vector<std::string> completions(std::string_view word, std::int64_t limit) override {
        std::vector<std::string> found = lookup(completion_table, word);
        // Keeps the front of the list: three rows with a limit of 2 leave the first two, and a
        // limit of 0 leaves none. The limit must not be negative, as the cast would turn it into a
        // huge size.
        if (static_cast<std::int64_t>(found.size()) > limit) found.resize(static_cast<std::size_t>(limit));
        return found;
    }
    morlisse::CandidateScore preview_score(std::string_view, std::string_view candidate) override {
        preview_calls.emplace_back(candidate);
        // The same scores for any candidate: 0.61 and 0.44 differ from Ranked's defaults of 0.9,
        // so a previewed candidate can be told from a ranked one.
        return {std::string(candidate), 0.61, 0.5, 0.5, 0.5, 0.44};
    }
    bool forbidden_prefix_drop(std::string_view source, std::string_view replacement) override {
        return forbidden_drops.count({std::string(source), std::string(replacement)}) != 0;
    }
    bool implausible_split(std::string_view phrase) override {
        // Not a table: this runs the real grammar rule, with a null second argument, so a test
        // cannot script its answer.
        return morlisse::is_implausible_split_phrase(phrase, nullptr);
    }
    // The word is reduced to its cleaned, lower-case surface before the lookup. An entry "bonjour"
    // therefore answers for "Bonjour", while an entry written with a capital would not be found.
    bool contains(std::string_view word) override { return known.count(morlisse::token_surface(word)) != 0; }
    std::string canonical(std::string_view word) override {
        const auto found = canonical_forms.find(std::string(word));
        // A word with no entry is its own canonical form.
        return found == canonical_forms.end() ? std::string(word) : found->second;
    }
    double word_score(std::string_view word) override {
        const auto found = word_scores.find(std::string(word));
        return found == word_scores.end() ? 0.9 : found->second;
    }
    std::vector<std::string> candidate_terms(std::string_view word) override {
        if (terms_throw) throw std::runtime_error("candidate generation failed");
        return lookup(terms, word);
    }
    std::optional<std::string> preferred_surface_variant(std::string_view word) override {
        return optional_lookup(preferred, word);
    }
    std::optional<std::string> preferred_surface_variant_for_menu(std::string_view word) override {
        return optional_lookup(preferred_for_menu, word);
    }
    std::vector<std::string> spelling_suggestions(std::string_view key, int max_distance, std::size_t limit) override {
        // Recorded before the possible throw, so a failing call still leaves its distance and
        // limit in the log.
        spelling_calls.emplace_back(max_distance, limit);
        if (spelling_throws) throw std::invalid_argument("distance out of range");
        return lookup(spelling, key);
    }
    bool observe_manual_completion(std::string_view typed, std::string_view completion, std::int64_t) override {
        // Logging comes first, here and in the two calls below: when it throws, no result is
        // returned.
        log("completion", typed, completion);
        return completion_learned;
    }
    bool observe_manual_span_rewrite(std::string_view source, std::string_view corrected, std::int64_t) override {
        log("span_rewrite", source, corrected);
        return span_learned;
    }
    morlisse::ReplacementOutcome observe_manual_replacement(std::string_view typed, std::string_view replacement,
                                                            std::int64_t) override {
        log("replacement", typed, replacement);
        return replacement_outcome;
    }

private:
    static std::vector<std::string> lookup(const std::map<std::string, std::vector<std::string>>& table,
                                           std::string_view word) {
        // The string_view is copied into a string because the map's default ordering offers no
        // lookup by view.
        const auto found = table.find(std::string(word));
        return found == table.end() ? std::vector<std::string>{} : found->second;
    }
    static std::optional<std::string> optional_lookup(const std::map<std::string, std::string>& table,
                                                      std::string_view word) {
        const auto found = table.find(std::string(word));
        if (found == table.end()) return std::nullopt;
        return found->second;
    }
    void log(std::string_view call, std::string_view a, std::string_view b) {
        // Thrown before the entry is added, so a failed learning call leaves no trace in the log.
        // A successful one reads like "replacement:bonjuor->bonjour".
        if (learning_throws) throw std::runtime_error("learning file is read-only");
        learning_log.push_back(std::string(call) + ":" + std::string(a) + "->" + std::string(b));
    }
};

}  // namespace ostrane::test_support
