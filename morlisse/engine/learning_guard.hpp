// The learning guard: what a user's edit may teach the engine, and which learned pairs harm it.
//
//   LearningGuard guard(lexicon, learned);
//   guard.classify_replacement_pair("ete", "été", now_ms(), cfg);       // {"correction_confirmee", 0.95, 0.95}
//   guard.allow_manual_correction_learning("pourqoi", "pourquoi", now_ms(), cfg);
//   guard.toxic_reason("faut", "faux");                                 // ToxicReason::grammar_confusion
//   guard.toxic_pair_reason("faut", "faux");                            // "grammar_confusion"
//   auto report = guard.prune_invalid_pairs_report({.deep = true});     // removes toxic and superseded pairs
//
// Pair tests take the source token (what was typed) and the replacement token, as text, in that order. They read the
// lexicon (read-only after its build) and take no lock.
//
// Scans and prunes walk the learned pairs without keeping the typing thread waiting: they copy the pairs in short
// holds of the store's lock (its copy in steps), analyse the copy (lexicon lookups and candidate generation, the
// expensive part) with the lock released, then take the lock again only to apply the chosen removals and surface
// rewrites, each one only when its typed word's corrections are still exactly what was analysed (a change made
// meanwhile by an observation or a reload wins; the next prune sees it). The full prune saves the store after
// releasing its lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "morlisse/records/config.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse {

// ---- Records -------------------------------------------------------------------------------------------------------

// What a replacement is: "correction_confirmee" (may be learned, with `weight`), "reformulation" (never learned) or
// "backspace_abandonne" (nothing usable).
struct ReplacementClassification {
    std::string classification;
    double weight = 0.0;
    double confidence = 0.0;

    bool operator==(const ReplacementClassification&) const = default;
};

inline constexpr std::string_view CLASSIFICATION_CORRECTION = "correction_confirmee";
inline constexpr std::string_view CLASSIFICATION_REFORMULATION = "reformulation";
inline constexpr std::string_view CLASSIFICATION_ABANDONED = "backspace_abandonne";

// Why a learned pair harms the engine, in the order the guard tests them (LearningGuard::toxic_reason). The deep
// reasons need a deep scan; the weak ones (fragment_growth, target_mismatch, artifact_subword, artifact_far) hold only
// for a pair the user confirmed rarely.
enum class ToxicReason : std::uint8_t {
    identity_pair,              // the same key on both sides, and no better written form of it
    grammar_confusion,          // a swap of two words that grammar tells apart (faut, faux)
    apostrophe,                 // the same letters with an apostrophe put or taken away
    morphology_loop,            // another inflection of the same stem
    fragment_truncation,        // a word of the lexicon cut back to its beginning
    live_prefix_backoff,        // the beginning of a longer word cut back to a rare short word
    artifact_prefix_drop,       // a function word or an elided stem glued to the word, dropped
    valid_word_drift,           // one word of the lexicon for another, with no typo between them
    valid_to_typo_drift,        // a short word of the lexicon for a non-word that stands for it
    fragment_growth,            // deep: the beginning of a word grown into the word
    artifact_replacement_typo,  // deep: the replacement is itself a typo of a word
    target_mismatch,            // deep: the typed word stands for another word than the replacement
    artifact_subword,           // a short word found inside a long typed token
    artifact_far,               // a long typed token far from the replacement
};

// The reason as reports, JSON and diagnostics write it ("identity_pair", ...).
constexpr std::string_view toxic_reason_text(ToxicReason reason) {
    constexpr std::array<std::string_view, 14> TEXTS{
        "identity_pair",
        "grammar_confusion",
        "apostrophe",
        "morphology_loop",
        "fragment_truncation",
        "live_prefix_backoff",
        "artifact_prefix_drop",
        "valid_word_drift",
        "valid_to_typo_drift",
        "fragment_growth",
        "artifact_replacement_typo",
        "target_mismatch",
        "artifact_subword",
        "artifact_far",
    };
    return TEXTS[static_cast<std::size_t>(reason)];
}
static_assert(toxic_reason_text(ToxicReason::artifact_far) == "artifact_far");

// One stored pair with its toxic reason.
struct ToxicPair {
    std::string typed;      // typed key
    std::string corrected;  // corrected surface
    std::string reason;     // toxic_reason_text

    bool operator==(const ToxicPair&) const = default;
};

struct PruneRemoval {
    std::string typed;      // typed key
    std::string corrected;  // corrected surface
    std::string reason;     // a toxic_reason_text or "superseded"

    bool operator==(const PruneRemoval&) const = default;
};

struct PruneSurfaceUpdate {
    std::string typed;  // typed key
    std::string from;   // former corrected surface
    std::string to;     // new corrected surface

    bool operator==(const PruneSurfaceUpdate&) const = default;
};

// What a prune did. The lists hold at most the prune's limit of rows; the counters count everything.
struct PruneReport {
    bool changed = false;
    std::optional<std::int64_t> checked_pairs;  // the selected prune only
    std::int64_t removed_total = 0;             // toxic removals plus superseded ones
    std::vector<PruneRemoval> removed_details;
    std::vector<PruneSurfaceUpdate> surface_updates;
    std::int64_t dedup_removed = 0;
    // Why the full prune's save failed ("" when it did not): the changes are made in memory, but the files still
    // hold the previous content, so a caller must not report the prune as written.
    std::string error;
};

// {"changed", ["checked_pairs"], "removed_total", "removed_details", "surface_updates", "dedup_removed"}, and
// "error" last when the save failed.
Json to_json(const PruneReport& report);

struct SelectionReplaceLimits {
    std::int64_t max_distance = 0;
    std::int64_t max_length_gap = 0;
    double min_similarity = 0.0;

    bool operator==(const SelectionReplaceLimits&) const = default;
};

// Why an edit in place closed (EditClosureOptions::close_reason), as the editor sends it.
inline constexpr std::string_view CLOSE_IDLE_SAME_WORD = "idle_same_word";        // a pause, the cursor on the word
inline constexpr std::string_view CLOSE_DELIMITER_COMMIT = "delimiter_commit";    // a delimiter typed after it
inline constexpr std::string_view CLOSE_LEAVE_WORD_ARROW = "leave_word_arrow";    // a key moved the cursor away
inline constexpr std::string_view CLOSE_LEAVE_WORD_CLICK = "leave_word_click";    // a click moved it away
inline constexpr std::string_view CLOSE_SELECTION_REPLACE = "selection_replace";  // a selection was typed over
inline constexpr std::string_view CLOSE_EXPLICIT_TAB = "explicit_tab";            // the user took the correction

struct EditClosureOptions {
    // One of the CLOSE_ texts; any other text is handled like an idle close without its late re-read road.
    std::string close_reason = std::string(CLOSE_IDLE_SAME_WORD);
    bool selection_mode = false;     // the edit began by replacing a selection
    bool late_re_read_edit = false;  // the edited word lies well before the end of the text
};

struct ToxicReasonOptions {
    const LearnedCandidate* item = nullptr;  // the stored record; its count limits some reasons (0 without one)
    bool deep = false;
};

// The rows a prune report lists unless told otherwise.
inline constexpr std::int64_t PRUNE_REPORT_ROWS = 24;

struct PruneOptions {
    bool deep = false;
    std::int64_t limit = PRUNE_REPORT_ROWS;
};

struct SelectedPruneOptions {
    bool deep = true;
    std::int64_t limit = PRUNE_REPORT_ROWS;
};

// Time spent holding the store's lock by one guard operation (benchmarks and tests read it).
struct GuardLockTiming {
    std::int64_t sections = 0;
    double longest_ms = 0.0;
    double total_ms = 0.0;
};

// ---- The guard -----------------------------------------------------------------------------------------------------

class LearningGuard {
public:
    // Ordered pairs of keys whose swap is a grammar confusion, never a typo.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> HIGH_RISK_GRAMMAR_CONFUSIONS{{
        {"nes", "n'est"},
        {"n'est", "nes"},
        {"faut", "faux"},
        {"faux", "faut"},
    }};

    LearningGuard(std::shared_ptr<const LexiconStore> lexicon, std::shared_ptr<LearnedCorrectionStore> learned);

    const std::shared_ptr<const LexiconStore> lexicon;
    const std::shared_ptr<LearnedCorrectionStore> learned;

    // ---- Pair tests ----
    bool is_safe_surface_variant(std::string_view source, std::string_view replacement) const;
    bool is_explicit_replacement_pair(std::string_view source, std::string_view replacement) const;
    bool is_forbidden_apostrophe_variant(std::string_view source, std::string_view replacement) const;
    bool is_forbidden_prefix_drop_variant(std::string_view source, std::string_view replacement) const;
    bool is_forbidden_fragment_backoff_variant(std::string_view source, std::string_view replacement) const;

    // The first toxic reason of the pair, in the order of ToxicReason (the deep ones only with `deep`), or nothing.
    std::optional<ToxicReason> toxic_reason(std::string_view source, std::string_view replacement,
                                            const ToxicReasonOptions& options = {}) const;
    // The same reason as its text (toxic_reason_text).
    std::optional<std::string_view> toxic_pair_reason(std::string_view source, std::string_view replacement,
                                                      const ToxicReasonOptions& options = {}) const;

    // ---- Classification and learning gates (now_ms and cfg are taken so that every caller passes the same
    // arguments; no answer depends on them) ----
    ReplacementClassification classify_replacement_pair(std::string_view source, std::string_view replacement,
                                                        std::int64_t now_ms, const EngineConfig& cfg) const;
    bool allow_manual_correction_learning(std::string_view source, std::string_view replacement,
                                          std::int64_t now_ms, const EngineConfig& cfg) const;
    bool allow_edit_closure_learning(std::string_view source, std::string_view replacement, std::int64_t now_ms,
                                     const EngineConfig& cfg, const EditClosureOptions& options = {}) const;
    bool allow_safe_late_learning(std::string_view source, std::string_view replacement, std::int64_t now_ms,
                                  const EngineConfig& cfg) const;
    // The learned pair (typed key, corrected key) that would rewrite what the user put back (`replacement`) into the
    // token the user rejected (`source`), when it is stored with a count of at least 1; else nothing.
    std::optional<TokenPair> negative_feedback_unlearn_pair(
        std::string_view source, std::string_view replacement, std::int64_t now_ms, const EngineConfig& cfg,
        const std::optional<std::string>& classification = std::nullopt) const;
    static bool looks_like_completion_pair(std::string_view source, std::string_view replacement);

    // ---- Scans and prunes of the stored pairs ----
    // True at the first stored pair that is toxic, or that has a count of at most 2 and is a fragment growth or has a
    // corrected surface outside the lexicon.
    bool needs_deep_prune() const;
    std::int64_t toxic_pair_count() const;
    std::vector<ToxicPair> collect_toxic_pairs(std::int64_t limit = 8) const;
    // Examines only the given (typed, corrected) pairs; does not save (its caller does).
    PruneReport prune_selected_pairs_report(const std::vector<TokenPair>& pairs,
                                            const SelectedPruneOptions& options = {}) const;
    // Examines every stored pair, keeps one correction per typed word of 4 characters or more, and saves the store
    // when anything changed (a failed save is reported in `error`).
    PruneReport prune_invalid_pairs_report(const PruneOptions& options = {}) const;
    bool prune_invalid_pairs(bool deep = false) const;

    // Lock holds of the last scan or prune run on this guard (any thread).
    GuardLockTiming last_lock_timing() const;

    // ---- Internals shared by the guard's source files ----
    // Best targets computed during one scan or prune, by cleaned token (a prune meets the same corrected surfaces
    // many times); nothing outlives the operation.
    using TargetMemo = std::unordered_map<std::string, std::optional<std::string>>;
    std::optional<ToxicReason> toxic_reason_with(std::string_view source, std::string_view replacement,
                                                 const ToxicReasonOptions& options, TargetMemo* memo) const;
    std::optional<std::string> best_target_with(std::string_view token, TargetMemo* memo) const;
    // The best target of a stored corrected surface when it is another writing of the same key (the prunes' surface
    // update), else nothing.
    std::optional<std::string> same_key_better_surface(std::string_view surface, TargetMemo* memo) const;

private:
    // The engine's analysis and the tests reach these steps through LearningGuardSteps
    // (morlisse/engine/detail/learning_guard_steps.hpp).
    friend struct LearningGuardSteps;

    // Pair tests behind the public ones.
    static bool _looks_like_morphological_variant(std::string_view source, std::string_view replacement);
    static bool _looks_like_dropped_function_prefix(std::string_view source, std::string_view replacement);
    static bool _looks_like_subword_artifact(std::string_view source, std::string_view replacement,
                                             double similarity);
    static bool _looks_like_fragment_growth(std::string_view source, std::string_view replacement);
    bool _looks_like_fragment_truncation(std::string_view source, std::string_view replacement) const;
    bool _looks_like_live_prefix_backoff(std::string_view source, std::string_view replacement) const;
    bool _looks_like_valid_word_typo_correction(std::string_view source, std::string_view replacement) const;
    bool _looks_like_short_valid_to_invalid_back_drift(std::string_view source, std::string_view replacement) const;
    // The lexicon word a token most likely stands for (a surface), or nothing.
    std::optional<std::string> _best_lexicon_target(std::string_view token) const;

    // The similarity bounds of a selection replaced by hand, and the short growth it may bridge.
    static SelectionReplaceLimits _selection_replace_similarity_limits(std::int64_t token_length);
    static bool _selection_replace_is_close_enough(std::string_view source, std::string_view replacement);
    bool _selection_replace_allows_short_growth_bridge(std::string_view source, std::string_view replacement,
                                                       std::int64_t now_ms, const EngineConfig& cfg) const;

    bool valid_word_typo_correction_with(std::string_view source, std::string_view replacement,
                                         TargetMemo* memo) const;
    bool short_back_drift_with(std::string_view source, std::string_view replacement, TargetMemo* memo) const;
    std::optional<std::string> compute_best_target(const std::string& clean) const;

    // The stored pairs, copied in short holds of the store's lock, which join `timing`.
    LearnedPairs copied_pairs(GuardLockTiming& timing) const;
    // Runs `body` holding the store's lock and records how long it held it.
    void locked(const std::function<void()>& body, GuardLockTiming& timing) const;
    void publish_timing(const GuardLockTiming& timing) const;

    mutable std::mutex timing_mutex_;
    mutable GuardLockTiming last_timing_;
};

}  // namespace morlisse
