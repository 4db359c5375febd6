// The lexical stage of a word-boundary commit: a fresh analysis of the token as typed, the thirteen gates that let its
// suggestion replace it (lexical_commit_gates), and the token the stage commits: the suggestion the gates let
// through, the token with an omitted apostrophe or its lost accents restored, or the token as typed. An elided word
// (d'utilser) is judged by the word after its particle, as if typed alone after the same text.
//
//   const LexicalCommitEvaluation lexical =
//       LexicalCommitStage(sources, judges, analysis).evaluate(state, "voitrue", " ", now, cfg);
//   lexical.token_after_lexical;   // "voiture" when a gate let the suggestion through at the stage in force
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "morlisse/engine/commit/commit_judges.hpp"
#include "morlisse/engine/commit/commit_records.hpp"
#include "morlisse/engine/commit/commit_resources.hpp"
#include "morlisse/engine/commit/likeliest_reading.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/records/config.hpp"

namespace morlisse::engine_detail {

class LexicalCommitStage {
public:
    // The stage reads the sources, asks the judges, and asks `analysis` for the token's analysis.
    LexicalCommitStage(const CommitSources& sources, const CommitJudges& judges, CommitAnalysis& analysis)
        : sources_(sources), judges_(judges), likeliest_(sources, judges), analysis_(analysis) {}

    // The stage for `raw_token`, which `delimiter` ends ("" flushes a word that may not be finished).
    LexicalCommitEvaluation evaluate(const EngineState& state, std::string_view raw_token, std::string_view delimiter,
                                     std::int64_t now_ms, const EngineConfig& cfg) const;

private:
    // The stage for a word as typed, from `lexical` holding the word's analysis. `committed` is the committed text
    // before the word, `trace` the bubble's suggestion while it was typed, `particle` the elided particle typed
    // before the word and after `committed` (none for a word of its own).
    LexicalCommitEvaluation evaluate_word(LexicalCommitEvaluation lexical, std::string_view committed,
                                          const std::optional<SuggestionTrace>& trace, std::string_view raw_token,
                                          std::string_view delimiter, std::string_view particle,
                                          const EngineConfig& cfg) const;
    // The stage for an elided word: the word after the particle is evaluated as if typed alone after the same text,
    // and the particle as typed stands again before what is committed.
    LexicalCommitEvaluation evaluate_elided(const EngineState& state, const LexiconStore::ElidedParts& elided,
                                            std::string_view delimiter, std::int64_t now_ms,
                                            const EngineConfig& cfg) const;
    // What the gates read of the analysis, the lexicon and the suggestion trace.
    void read_gates(LexicalCommitEvaluation& lexical, const std::optional<SuggestionTrace>& trace,
                    std::string_view raw_token, std::string_view delimiter, const EngineConfig& cfg) const;
    // The facts of the suggestion the gates read besides its scores.
    void read_suggestion_facts(LexicalGateReadings& readings, const std::optional<SuggestionTrace>& trace,
                               std::string_view raw_token, std::string_view raw_normal, const std::string& suggestion,
                               const LearningStage& stage) const;

    // The token the stage commits: the suggestion its gates let through, or the token with its omitted apostrophe
    // restored, or with its lost accents, or the token as typed; a replacement keeps the typed word's capitals.
    void choose_token(LexicalCommitEvaluation& lexical, std::string_view raw_token) const;
    // At the last stage, writes the token's likeliest reading into `token` when the judges let it be written: true
    // when it was.
    bool write_likeliest_reading(LexicalCommitEvaluation& lexical, std::string_view raw_token,
                                 std::string& token) const;
    // The guard on what was typed keeps the token from its likeliest reading `likeliest`.
    bool typed_text_kept(const TypedWordContext& context, std::string_view raw_token,
                         const std::string& likeliest) const;
    // Before the last stage, the suggestion written when it changes accents alone goes back to the token as typed
    // when another reading is the likeliest.
    void hold_accent_variant(LexicalCommitEvaluation& lexical, std::string_view raw_token, std::string& token) const;
    // The token with its omitted apostrophe restored, when that reading is the likeliest of the analysis' words.
    std::optional<std::string> restorable_apostrophe(const LexicalCommitEvaluation& lexical,
                                                     std::string_view raw_token) const;
    // Writes the suggestion into `token` unless it would take an accent the user typed, a guard keeps the typed
    // text, or another word is as likely (the closer word is written then, when it may be).
    void write_suggestion(LexicalCommitEvaluation& lexical, std::string_view raw_token,
                          const std::optional<std::string>& restored, std::string& token) const;
    // The best candidate after the suggestion that can follow the determiner before the token, when the guards let
    // it be written; nothing otherwise.
    std::optional<std::string> next_after_determiner(const LexicalCommitEvaluation& lexical, std::string_view raw_token,
                                                     const std::optional<std::string>& restored) const;
    // Writes the restored apostrophe into `token` when no word the analysis proposes is likelier or as close.
    void write_restored_apostrophe(LexicalCommitEvaluation& lexical, std::string_view raw_token,
                                   const std::string& restored, std::string& token) const;
    // Writes the far more frequent word the token is with its accents lost, from the stage on where a word's written
    // form replaces it as typed.
    void write_accent_twin(LexicalCommitEvaluation& lexical, std::string_view raw_token,
                           const std::optional<std::string>& restored, std::string& token) const;

    const CommitSources sources_;
    const CommitJudges& judges_;
    const LikeliestReading likeliest_;
    CommitAnalysis& analysis_;
};

}  // namespace morlisse::engine_detail
