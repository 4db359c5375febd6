// The engine's side of a word-boundary commit: the sources the commit's judges and stages read, taken from the
// engine's members, and the analyses its stages ask for, answered by the engine. The pipeline builds the stages from
// these; so do the tests.
//
//   RealTimeEngine::CommitAnalyst analysis(engine);
//   const CommitSources sources = commit_sources(engine);
//   FalseSpaceRepair(sources, CommitJudges(sources), analysis).best_resegment("pa", "rce", now, cfg);   // "parce"
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "morlisse/engine/commit/commit_resources.hpp"
#include "morlisse/engine/engine.hpp"

namespace morlisse {

namespace engine_detail {

// The engine's lexicon, dictionaries and learned corrections, as a commit reads them.
inline CommitSources commit_sources(const RealTimeEngine& engine) {
    return CommitSources{.lexicon = *engine.lexicon,
                         .word_classes = engine.word_classes.get(),
                         .english_words = engine.english_words.get(),
                         .learned = *engine.learned};
}

}  // namespace engine_detail

class RealTimeEngine::CommitAnalyst final : public engine_detail::CommitAnalysis {
public:
    explicit CommitAnalyst(RealTimeEngine& engine) : engine_(engine) {}

    Decision analyze_token(std::string_view typed, const AnalyzeTokenOptions& options) override {
        return engine_.analyze_token(typed, options);
    }
    Decision analysis_at_commit(const EngineState& state, std::string_view token, std::int64_t now_ms,
                                const EngineConfig& cfg) override {
        return engine_._analysis_at_commit(state, token, now_ms, cfg);
    }
    std::optional<LexiconStore::ElidedParts> elision_to_judge(std::string_view clean) const override {
        return engine_._elision_to_judge(clean);
    }
    LearningStage learning_stage() const override { return engine_.current_learning_stage(); }

private:
    RealTimeEngine& engine_;
};

}  // namespace morlisse
