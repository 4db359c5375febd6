// What a word-boundary commit is built from besides the engine: the sources its judges and stages read (the word
// list, the French and English dictionaries, the pairs the user taught) and the analyses of tokens its stages ask
// for. The pipeline builds each stage from these alone; the engine answers the analyses (commit_analyst.hpp), and a
// test may answer them its own way.
//
//   const CommitSources sources{.lexicon = lexicon, .word_classes = &french, .learned = learned};
//   const CommitJudges judges(sources);
//   LexicalCommitStage(sources, judges, analysis).evaluate(state, "voitrue", " ", now, cfg);
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "morlisse/engine/analysis_options.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/lexicon/word_classes.hpp"
#include "morlisse/records/config.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse::engine_detail {

// The stores and dictionaries a commit reads, borrowed for the commit: the engine's members, which outlive it.
struct CommitSources {
    const LexiconStore& lexicon;
    const WordClasses* word_classes = nullptr;   // the French dictionary; null when none is installed
    const WordClasses* english_words = nullptr;  // the English dictionary; may be null
    const LearnedCorrectionStore& learned;       // the pairs the user taught
};

// The analyses a commit's stages ask for.
class CommitAnalysis {
public:
    // The analysis of a token typed alone (RealTimeEngine::analyze_token).
    virtual Decision analyze_token(std::string_view typed, const AnalyzeTokenOptions& options) = 0;
    // The analysis of the active token at its commit: the one its last key left when nothing it was made from
    // changed since, otherwise a new one.
    virtual Decision analysis_at_commit(const EngineState& state, std::string_view token, std::int64_t now_ms,
                                        const EngineConfig& cfg) = 0;
    // The particle and the word of an elided token whose word is judged as if typed alone (d'utilser: utilser), or
    // nothing when the token is judged whole.
    virtual std::optional<LexiconStore::ElidedParts> elision_to_judge(std::string_view clean) const = 0;
    // The learning stage as the stores hold it now.
    virtual LearningStage learning_stage() const = 0;

protected:
    ~CommitAnalysis() = default;
};

}  // namespace morlisse::engine_detail
