// The engine's private records: the token-length windows that scoring, analysis, the expert gate and the commit
// gates share, the inputs of one candidate score, and the channels that say where a pooled candidate came from.
// Not part of the public interface; the engine's sources and its tests include it.
#pragma once

#include "morlisse/engine/detail/engine_text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/engine/analysis_vocabulary.hpp"
#include "morlisse/records/config.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse::engine_detail {

// Where a pooled candidate came from: the learned pair and the lexicon, or the vector hints.
inline constexpr std::string_view CHANNEL_LEXICAL = "LEXICAL_CORRECTION";
inline constexpr std::string_view CHANNEL_CONTEXTUAL = "CONTEXTUAL_SUGGESTION";
inline constexpr std::string_view CHANNEL_UNRESOLVED = "channel_unresolved";

// Length windows of one token (lengths in characters of its normalized form). Built by token_length_policy; all
// bounds inclusive.
struct TokenLengthPolicy {
    std::int64_t token_len = 0;
    std::int64_t suggestion_min_len = 3;
    std::int64_t reinforced_suggestion_min_len = 4;
    std::int64_t inline_apply_min_len = 4;
    std::int64_t short_commit_min_len = 3;
    std::int64_t short_commit_max_len = 4;
    std::int64_t unknown_commit_max_len = 5;
    std::int64_t general_commit_max_len = 12;
    std::int64_t strong_unknown_min_len = 7;
    std::int64_t plausible_prefix_max_len = 6;
    std::int64_t long_word_bonus_min_len = 8;
    std::int64_t long_typo_min_len = 13;
    std::int64_t long_typo_max_len = 16;
    std::int64_t split_short_hard_len = 2;
    std::int64_t split_short_soft_len = 3;

    bool meets_suggestion_min() const { return token_len >= suggestion_min_len; }
    bool meets_reinforced_suggestion_min() const { return token_len >= reinforced_suggestion_min_len; }
    bool meets_inline_apply_min() const { return token_len >= inline_apply_min_len; }
    bool short_commit_window() const {
        return short_commit_min_len <= token_len && token_len <= short_commit_max_len;
    }
    bool unknown_commit_window() const { return meets_suggestion_min() && token_len <= unknown_commit_max_len; }
    bool general_commit_window() const { return meets_suggestion_min() && token_len <= general_commit_max_len; }
    bool strong_unknown_window() const { return token_len >= strong_unknown_min_len; }
    bool plausible_prefix_window() const { return token_len <= plausible_prefix_max_len; }
    bool long_word_bonus_window() const { return token_len >= long_word_bonus_min_len; }
    bool long_typo_window() const { return long_typo_min_len <= token_len && token_len <= long_typo_max_len; }
    // Similarity floor of the strong typo commit at a space: higher for a token of the short-commit window.
    static constexpr double STRONG_SPACE_SHORT_MIN_SIMILARITY = 0.82;
    static constexpr double STRONG_SPACE_MIN_SIMILARITY = 0.78;
    double strong_space_min_similarity() const {
        return token_len <= short_commit_max_len ? STRONG_SPACE_SHORT_MIN_SIMILARITY : STRONG_SPACE_MIN_SIMILARITY;
    }
};

// The length windows of a token of `token_len` characters under `config` (candidate_scoring.cpp).
TokenLengthPolicy token_length_policy(std::int64_t token_len, const EngineConfig& config);

// The forms of one typed token that every candidate score compares against, worked out once per analysis.
struct TypedForms {
    std::string clean;         // safe_token_clean
    std::string normal;        // normalized_token
    std::string compact;       // compact_token_key
    std::string surface_key;   // surface_form_key
    std::string bare_normal;   // normal without its apostrophes
    std::string collapsed;     // normal with each run of a repeated character as one
    std::int64_t normal_len = 0;
    bool marked = false;       // a straight apostrophe or a hyphen in the cleaned token

    static TypedForms of(std::string_view clean);
};

// Everything a candidate score reads besides the two texts.
struct ScoreInputs {
    std::int64_t current_ms = 0;
    const LearningStage* stage = nullptr;  // only learned_score_weight is read
    double observed_valid = 0.0;
    double observed_error = 0.0;
    bool typed_in_vocab = false;
    // The typed token's fixed replacement as a normalized token without apostrophes, or nothing.
    std::optional<std::string> explicit_replacement_normal = std::nullopt;
    double qdrant_candidate_support = 0.0;
    double qdrant_learned_support = 0.0;
    // The caller already refused the candidates that the guard's prefix-drop and fragment-backoff tests forbid (the
    // analysis does so when it gathers its pool): the score need not ask again.
    bool guard_checked = false;
};

// Display key -> channel of the source that brought the candidate first, in pool order.
class CandidateChannels {
public:
    // Records the channel unless the key has one already; true when it was recorded.
    bool take(std::string key, std::string_view channel) {
        if (find(key) != nullptr) return false;
        entries_.emplace_back(std::move(key), channel);
        return true;
    }
    // Records the channel, replacing any earlier one.
    void set(std::string key, std::string_view channel) {
        for (auto& entry : entries_) {
            if (entry.first == key) {
                entry.second = channel;
                return;
            }
        }
        entries_.emplace_back(std::move(key), channel);
    }
    const std::string_view* find(std::string_view key) const {
        for (const auto& entry : entries_) {
            if (entry.first == key) return &entry.second;
        }
        return nullptr;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

private:
    std::vector<std::pair<std::string, std::string_view>> entries_;
};

// The learned-store figures the expert gate reads (all 0 when not computed): the family of typed forms that the
// user corrected into the top candidate.
struct FamilyMetrics {
    double score = 0.0;
    double variant_support = 0.0;
    double close_support = 0.0;
    double best_closeness = 0.0;
    double exact_count = 0.0;

    // How much the family eases the expert gate's floors, in [0, 0.16] (expert_gate.cpp).
    double support_relax() const;
};

// The inputs of the expert-stage gate besides the typed token and the top candidate.
struct ExpertGateInputs {
    const CandidateScore* best = nullptr;
    std::optional<std::string> suggestion = std::nullopt;
    const LearningStage* stage = nullptr;
    bool typed_in_vocab = false;
    bool suggestion_in_vocab = false;
    TokenLengthPolicy typed_length_policy = {};
    double confidence = 0.0;
    double margin = 0.0;
    double suggest_threshold = 0.0;
    double inline_apply_threshold = 0.0;
    double suggestion_word_score = 0.0;
    FamilyMetrics phase5_family_metrics = {};
    double phase5_support_relax = 0.0;
    const LexicalEvidence* lexical_evidence = nullptr;
    EvidencePolicy lexical_evidence_policy = EvidencePolicy::disabled;
};

// The conditions of the expert gate's similarity test, each as it stands for one top candidate: the gate applies the
// candidate when all hold, and the analysis reports those that failed (RealTimeEngine::_phase5_blockers).
struct SimilarityConditions {
    bool typed_not_a_word = false;
    bool long_enough = false;      // the reinforced suggestion length
    bool frequent_target = false;  // the word score of the top candidate
    bool similar = false;
    bool close_form = false;  // very similar, two letters swapped, or a long noisy word
    bool confident = false;
    bool ahead = false;   // the margin over the runner-up
    bool scored = false;  // the final score above the suggestion threshold
    bool likely_error = false;

    bool all() const {
        return typed_not_a_word && long_enough && frequent_target && similar && close_form && confident && ahead &&
               scored && likely_error;
    }
};

// The inputs of the lexical evidence besides the typed token and the top candidate.
struct LexicalEvidenceInputs {
    // The analysis's effective list: top, runner-up, then the rest of the ranked list, each entry once.
    const std::vector<const CandidateScore*>* effective_scored = nullptr;
    const CandidateChannels* candidate_channels = nullptr;
    bool typed_in_vocab = false;
    bool suggestion_in_vocab = false;
    double suggestion_word_score = 0.0;
    bool continuation_risk = false;
};

// Sorts scored candidates best first: final score, then a single word before a split, then similarity, then
// learned score, all decreasing; entries equal on all four keep their order.
void rank_candidates(std::vector<CandidateScore>& scored);

// ---- What a typed token and a candidate are to each other, whatever the engine holds (candidate_scoring.cpp) ----

// The key the bubble shows a candidate by: candidates of one key are one candidate.
std::string candidate_display_key(std::string_view candidate);
// A long word typed with several slips of the candidate (both normalized tokens): the two share their first two and
// last two letters and are similar enough.
bool long_noisy_word_pair(std::string_view typed_normal, std::string_view candidate_normal);
// The kind of change from the typed token to the candidate (error_family_text writes it).
ErrorFamily error_family_of(std::string_view typed, std::string_view candidate);

// The code of the learning guard's classification of the replacement that ended a backspace episode (one of its
// CLASSIFICATION_ texts), which becomes the reason of the commit that ended the episode (backspace.cpp).
ReplacementClass replacement_class(std::string_view classification);

// The analysis of the word after an elided particle read as that of the whole token: the particle as typed stands
// before every text it proposes (token_analysis.cpp).
Decision with_elided_particle(Decision decision, const std::string& particle);

}  // namespace morlisse::engine_detail
