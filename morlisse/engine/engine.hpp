// The correction engine: the one object through which the program reaches the correction core. It owns the
// lexicon, the typo scorer, the three learned stores, the vector hint client, the learning guard and the learning-
// stage model, and carries the operations the editor calls for analysis, learning feedback, learning undo and
// maintenance. The editing state (`EngineState`) belongs to the caller.
//
//   RealTimeEngine engine;                                   // everything built from the default configuration
//   EngineState state = engine.new_state("gtk-main");
//   RealTimeEngine mine({.lexicon = lexicon, .learned = learned});   // given members are used as they are
//   mine.set_learning_revision(mine.learning_revision() - 1);        // undo the last learning change
//
// Members are public and never reseated; each member object locks itself as it says (the lexicon is read without
// a lock). The engine's own lock guards only the session learning log; it is always taken before the learned-
// corrections store's lock, never while that lock is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/records/config.hpp"
#include "morlisse/lexicon/error_patterns.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/learning/learned_completions.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/learning/learned_span_rewrites.hpp"
#include "morlisse/engine/analysis_options.hpp"
#include "morlisse/engine/detail/engine_records.hpp"
#include "morlisse/engine/learning_guard.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/lexicon/word_classes.hpp"
#include "morlisse/records/models.hpp"
#include "morlisse/engine/progressive_learning.hpp"
#include "morlisse/engine/short_spans.hpp"
#include "morlisse/vector_hints/qdrant_runtime.hpp"

namespace morlisse {

// Where a learning call comes from. A change whose provenance is the grammar's is never learned.
inline constexpr std::string_view PROVENANCE_USER_EDIT = "user_edit";
inline constexpr std::string_view PROVENANCE_ENGINE_CORRECTION = "engine_correction";
inline constexpr std::string_view PROVENANCE_ENGINE_SHORT_SPAN = "engine_short_span";
inline constexpr std::string_view PROVENANCE_GRAMMAR_REWRITE = "grammar_rewrite";

namespace test_support {
class EngineProbe;  // the tests' window on the private operations
}  // namespace test_support

namespace engine_detail {
// The records the stages of a word-boundary commit hand each other (commit/commit_records.hpp).
struct LexicalCommitEvaluation;
struct SpanCommitEvaluation;
struct GrammarCommitEvaluation;
}  // namespace engine_detail

// What the constructor is given; every member left empty is built.
struct RealTimeEngineOptions {
    std::optional<EngineConfig> config = std::nullopt;  // absent: every default, the learning files in the data folder
    std::shared_ptr<LexiconStore> lexicon = nullptr;
    std::shared_ptr<ErrorPatternStore> errors = nullptr;
    std::shared_ptr<LearnedCorrectionStore> learned = nullptr;
    std::shared_ptr<LearnedCompletionStore> completions = nullptr;
    std::shared_ptr<LearnedSpanRewriteStore> span_rewrites = nullptr;
    std::shared_ptr<QdrantRuntime> qdrant = nullptr;
    // The French dictionary's word classes, without which the grammar proposes nothing. Absent: the system's
    // dictionary (WordClasses::system(), none when it is not installed); a given null runs without one.
    std::optional<std::shared_ptr<const WordClasses>> word_classes = std::nullopt;
    // An English dictionary, which tells English words in French text apart; absent: the system's one.
    std::optional<std::shared_ptr<const WordClasses>> english_words = std::nullopt;
};

// One row of the session learning preview.
struct SessionLearningRow {
    std::string typed = {};
    std::string corrected = {};
    std::int64_t count = 0;

    bool operator==(const SessionLearningRow&) const = default;
};

struct SessionLearningPreview {
    std::int64_t total = 0;  // distinct pairs learned in the session
    std::vector<SessionLearningRow> rows = {};  // most recently changed first
};

// (classification, weight) of a replacement made by the user.
using ReplacementOutcome = std::pair<std::string, double>;

// The kinds of event process_event takes, as their callers name them.
inline constexpr std::string_view EVENT_CHAR = "char";            // a word character typed
inline constexpr std::string_view EVENT_DELIMITER = "delimiter";  // anything else typed: the word is committed
inline constexpr std::string_view EVENT_BACKSPACE = "backspace";
inline constexpr std::string_view EVENT_RESET = "reset";

struct ProcessEventOptions {
    std::string value = {};
    std::optional<std::int64_t> ts_ms = std::nullopt;
    const EngineConfig* config = nullptr;
    bool learn = true;
};

struct SimulateTextOptions {
    std::string session_id = "sim";
    const EngineConfig* config = nullptr;
    bool learn = false;
};

struct ManualReplacementOptions {
    std::optional<std::int64_t> now_ms = std::nullopt;
    const EngineConfig* config = nullptr;
    std::string provenance = "user_edit";
};

struct EditClosureReplacementOptions {
    std::optional<std::int64_t> now_ms = std::nullopt;
    const EngineConfig* config = nullptr;
    std::string close_reason = std::string(CLOSE_IDLE_SAME_WORD);
    bool selection_mode = false;
    bool late_re_read_edit = false;
    std::string provenance = "user_edit";
};

struct InjectedReeditFeedbackOptions {
    std::optional<std::int64_t> now_ms = std::nullopt;
    const EngineConfig* config = nullptr;
    std::optional<std::string> close_reason = std::nullopt;
    bool selection_mode = false;
    bool late_re_read_edit = false;
    std::optional<bool> same_span = std::nullopt;
    std::optional<std::int64_t> elapsed_ms = std::nullopt;
};

struct GrammarContextOptions {
    std::string previous_token = {};
    std::string before_previous_token = {};
};

struct SpanRewriteOptions {
    std::optional<std::int64_t> now_ms = std::nullopt;
    std::string provenance = "user_edit";
};

class RealTimeEngine {
public:
    // Builds, in this order, every member not given; then drops the lexicon's quoted entities that no longer
    // qualify (rewriting the entity file when it dropped any). Contacts no server and starts no thread. Any error
    // of a build (the data folder, the word-frequency list, a store) propagates: no engine is made.
    explicit RealTimeEngine(RealTimeEngineOptions options = {});

    RealTimeEngine(const RealTimeEngine&) = delete;
    RealTimeEngine& operator=(const RealTimeEngine&) = delete;

    const EngineConfig config;
    const std::shared_ptr<LexiconStore> lexicon;
    const std::shared_ptr<ErrorPatternStore> errors;
    const std::shared_ptr<LearnedCorrectionStore> learned;
    const std::shared_ptr<LearnedCompletionStore> completions;
    const std::shared_ptr<LearnedSpanRewriteStore> span_rewrites;
    const std::shared_ptr<QdrantRuntime> qdrant;
    const std::shared_ptr<const WordClasses> word_classes;  // may be null: no dictionary installed
    const std::shared_ptr<const WordClasses> english_words;  // may be null
    const std::shared_ptr<LearningGuard> learning_guard;
    const std::shared_ptr<CamborinMLProgressif> progressive_learning;

    // ---- Session learning log: undo and redo of learning together with the text ----
    // How many logged learning changes are applied.
    std::int64_t learning_revision() const;
    void clear_session_learning_log();
    // Reloads the three learned stores from their files and the quoted entities when their file changed, then
    // empties the session learning log. With sync_qdrant, the learned collection of the vector store is rebuilt.
    Json reload_learning_stores(bool sync_qdrant = false);
    // Pairs learned in the applied part of the log; a negative limit keeps every row.
    SessionLearningPreview session_learning_preview(std::int64_t limit = 6) const;
    // Undoes or redoes logged changes to reach `revision` (clamped to the log), journals each touched pair once, and
    // returns the revision reached.
    std::int64_t set_learning_revision(std::int64_t revision);

    // ---- Learning maintenance ----
    // The learning files found damaged and set aside (or left in place) and the learning writes that failed, since
    // the stores were opened, in the order they came (by id). The programs show each once: the user must know that
    // a copy of their learning lies aside, or that what they teach is not being saved.
    std::vector<LearningFileProblem> learning_file_problems() const;
    // How many there are: cheap enough to ask after every key.
    std::size_t learning_file_problem_count() const;
    // Those whose id `shown` does not hold yet, which it then holds: a program that shows these after each step
    // shows each problem once. Nothing, at the cost of a count, when there is none new.
    std::vector<LearningFileProblem> unseen_learning_file_problems(std::set<std::uint64_t>& shown) const;
    // Picks up learning files that another writer changed: the quoted entities, then the three learned stores.
    // Every store locks itself, and the learned corrections are read and parsed before their lock is taken, so
    // this may run on any thread while another uses the engine, without whatever serialises the engine's callers:
    // the editor's workers call it so, and a key then never waits for the files to be read.
    // `other` says what the learned corrections do when another thread is reloading them (see OtherReload).
    void refresh_learning_stores(OtherReload other = OtherReload::skip);
    // The stage after picking up changed learning files.
    LearningStage learning_stage();
    // The stage as the stores hold it now, without reading any file (for the typing thread, whose analyses pick
    // the files up themselves).
    LearningStage current_learning_stage() const;
    std::int64_t toxic_pair_count();
    std::vector<ToxicPair> collect_toxic_pairs(std::int64_t limit = 8);
    bool needs_deep_prune();
    bool has_pending_learning_journal();
    Json learning_storage_stats();
    // Prunes the pairs the journal touched and folds the journal into the snapshot. A damaged journal throws
    // std::invalid_argument("journal d'apprentissage invalide: ...") before anything is changed.
    Json checkpoint_learning_for_shutdown();
    Json prune_toxic_pairs();
    Json prune_learning_fast();

    EngineState new_state(std::string session_id = "default") const;

    // ---- Analysis and typing ----
    CandidateScore preview_candidate_score(std::string_view typed, std::string_view candidate,
                                           const CandidateScoreOptions& options = {});
    // Empties every learning store, the quoted entities and the learning files of every managed folder; each step
    // reports its own I/O failure and the others still run.
    Json reset_learning(bool reset_qdrant = true);
    Decision analyze_token(std::string_view typed, const AnalyzeTokenOptions& options = {});
    EventResult process_event(EngineState& state, std::string_view kind, const ProcessEventOptions& options = {});
    Json simulate_text(std::string_view typed_text, const SimulateTextOptions& options = {});

    // ---- Learning from the user's edits ----
    // The editor calls these on its main thread. Refused learning gives the refusal result and changes nothing. A
    // learning file that cannot be written (read-only or full data folder) throws the store's I/O error
    // (std::system_error or std::filesystem::filesystem_error): the operation's learned-corrections changes are
    // then rolled back and none of them is in the session learning log.

    // The learning guard's (classification, weight) for a replacement; learns nothing.
    ReplacementOutcome classify_manual_replacement(std::string_view original_token,
                                                   std::string_view replacement_token,
                                                   const ManualReplacementOptions& options = {});
    // A suggestion the user accepted: learned when it is a confirmed correction the manual gate admits;
    // ("reformulation", 0.0) when the gate refuses it.
    ReplacementOutcome observe_manual_replacement(std::string_view original_token,
                                                  std::string_view replacement_token,
                                                  const ManualReplacementOptions& options = {});
    // An in-place edit of a word that closed; the same, through the edit-closure gate.
    ReplacementOutcome observe_edit_closure_replacement(std::string_view original_token,
                                                        std::string_view replacement_token,
                                                        const EditClosureReplacementOptions& options = {});
    // The user edited an injected correction back to what they had typed. The first such re-edit in `state` counts
    // a rejection of the pair; the second deletes the pair and returns true. `state` may be null (nothing counted).
    bool observe_injected_reedit_negative_feedback(EngineState* state, std::string_view injected_source_token,
                                                   std::string_view injected_token,
                                                   std::string_view replacement_token,
                                                   const InjectedReeditFeedbackOptions& options = {});
    // The user undid an automatic application of a learned pair: a rejection, and the pair is deleted when the
    // store already held a rejection of it. True when it was deleted.
    bool observe_auto_apply_undo_rejection(std::string_view typed_token, std::string_view corrected_token,
                                           std::optional<std::int64_t> now_ms = std::nullopt);
    // A completion the user accepted; true when learned.
    bool observe_manual_completion(std::string_view original_token, std::string_view completion_token,
                                   std::optional<std::int64_t> now_ms = std::nullopt);
    // Up to `limit` learned completed words for a prefix.
    std::vector<std::string> completion_candidates_for(std::string_view typed_token, std::int64_t limit = 4);
    // Grammar-aware alternatives of `token` for the suggestion menu (words and short phrases of the lexicon).
    std::vector<std::string> contextual_grammar_candidates(std::string_view token,
                                                           const GrammarContextOptions& options = {});

    // ---- Learned short spans ----
    // A span of two or three words the user rewrote by hand; true when learned.
    bool observe_manual_span_rewrite(std::string_view source_seq, std::string_view corrected_seq,
                                     const SpanRewriteOptions& options = {});
    // A rejection of a learned span; true when the pair exists and the rejection was recorded.
    bool observe_short_span_negative_feedback(std::string_view source_seq, std::string_view corrected_seq,
                                              std::optional<std::int64_t> now_ms = std::nullopt);
    // Whether a selection or an edited text may be learned as a short span (the editor asks it of a selection).
    static bool _is_short_span_source(std::string_view source_seq);

private:
    friend class test_support::EngineProbe;

    // ---- For the learning paths ----
    // Logs one change the learned-corrections store made (nothing for an absent delta), dropping the undone tail.
    // Call it after the store returned, never while holding the store's lock.
    void _record_learning_delta(std::optional<LearnedObservationDelta> delta);

    // ---- Learned short spans: the engine's rules for them (engine.cpp) ----
    // An applied span the user kept; nothing is learned of a grammar rewrite.
    void _learn_implicit_short_span_accept(std::string_view source_seq, std::string_view corrected_seq,
                                           std::int64_t now_ms,
                                           std::string_view provenance = PROVENANCE_ENGINE_SHORT_SPAN);

    // ---- Learning feedback (feedback.cpp) ----
    // The steps both user replacement paths share: classify, then learn a confirmed correction that the path's
    // gate admits.
    using ReplacementGate = std::function<bool(std::int64_t now_ms, const EngineConfig& cfg)>;
    ReplacementOutcome learn_user_replacement(std::string_view original_token, std::string_view replacement_token,
                                              std::optional<std::int64_t> now_ms, const EngineConfig* config,
                                              std::string_view provenance, const ReplacementGate& gate);
    // One observation in the learned-corrections store, logged.
    void _observe_learned_correction(std::string_view original_token, std::string_view replacement_token,
                                     double weight, std::int64_t now_ms, const LearnedObserveOptions& counters = {},
                                     std::string_view provenance = PROVENANCE_ENGINE_CORRECTION);
    // Learning after a commit that the engine changed by itself at the expert stage (`decision`: the lexical
    // commit's decision; null when none).
    void _learn_implicit_accept(EngineState& state, std::string_view raw_token, std::string_view final_token,
                                std::int64_t now_ms, const EngineConfig& cfg, const Decision* decision);
    // One rejection of a learned pair, logged.
    void _observe_auto_apply_rejection(std::string_view typed_token, std::string_view corrected_token,
                                       std::int64_t now_ms);
    // One exact re-edit of the pair (typed key, corrected key); true when it was the second and deleted the pair.
    bool _count_negative_feedback_pair(EngineState& state, const TokenPair& pair,
                                       std::optional<std::int64_t> now_ms = std::nullopt);
    // A re-edit at the end of a backspace episode; true when it deleted a pair.
    bool _observe_negative_feedback_unlearn(EngineState& state, std::string_view original_token,
                                            std::string_view replacement_token, std::int64_t now_ms,
                                            const EngineConfig& cfg,
                                            const std::optional<std::string>& classification = std::nullopt);
    // Logs the changes of one learning operation once all of them were made; `undo_learning_changes` puts the
    // store back when a later change of the operation failed.
    void log_learning_changes(std::vector<LearnedObservationDelta>& changes);
    // Whether the learning logged since `revision` changed the pair (a rejection, a deletion, an observation).
    bool learning_logged_pair_since(std::int64_t revision, std::string_view typed_token,
                                    std::string_view corrected_token) const;
    void undo_learning_changes(const std::vector<LearnedObservationDelta>& changes) noexcept;

    // ---- A word that goes on after the mark that committed it (input_events.cpp) ----
    // Puts the committed text back as typed before the commit the trace records, and undoes what that commit learned;
    // the message of a learning write that failed meanwhile, else nothing.
    std::optional<std::string> _take_back_mark_commit(EngineState& state, const MarkCommitTrace& trace);

    // ---- Backspace and backspace episodes (backspace.cpp) ----
    // One "backspace" event: erases in the active token, else revives the last committed word, else deletes one
    // committed character. A learning write that fails meanwhile does not stop the edit: it is reported under
    // "learning_error" in the diagnostics of the state's last decision.
    void _handle_backspace(EngineState& state, std::int64_t now_ms, const EngineConfig& cfg);
    // The active token's decision, display and suggestion trace after a backspace (refresh_active_token for a token
    // left).
    void _refresh_backspace_active_state(EngineState& state, std::int64_t now_ms, const EngineConfig& cfg,
                                         BackspaceReason reason);
    // True when the last committed word became the active token again, less its last character.
    bool _revive_committed_token_for_backspace(EngineState& state, std::int64_t now_ms, const EngineConfig& cfg);
    // `original_token` absent: the active token; `replacement_token` absent: what the backspace leaves.
    void _start_or_extend_backspace_episode(EngineState& state, std::int64_t now_ms,
                                            std::string_view source_mode = "raw",
                                            const std::optional<std::string>& original_token = std::nullopt,
                                            const std::optional<std::string>& replacement_token = std::nullopt);
    // After each character typed into the active token.
    void _update_backspace_episode_replacement(EngineState& state, std::int64_t now_ms);
    // Ends the open episode with `final_token` (empty: what the user left) and counts the rejections it shows; the
    // (classification, weight), or nothing when no episode was open. A failed learning write throws, the episode
    // being closed already.
    std::optional<ReplacementOutcome> _finalize_backspace_episode(EngineState& state, std::string_view final_token,
                                                                  std::int64_t now_ms, const EngineConfig& cfg);

    // ---- Candidate scoring (candidate_scoring.cpp; the pair judgements and the length policy in
    // detail/engine_records.hpp) ----
    // One typed token (cleaned) against one canonical candidate surface; a candidate holding a space after
    // trimming is a split into several words.
    CandidateScore _score_candidate(std::string_view clean, std::string_view candidate,
                                    const engine_detail::ScoreInputs& inputs) const;
    std::vector<CandidateScore> _demote_exact_self_candidate(std::vector<CandidateScore> scored,
                                                             std::string_view clean, bool typed_in_vocab) const;
    bool _is_plausible_long_unknown_correction(std::string_view clean, std::string_view candidate) const;
    // The index in `scored` of the best rescue of a long out-of-lexicon word, or nothing.
    std::optional<std::size_t> _best_plausible_long_unknown_correction(
        std::string_view clean, const std::vector<CandidateScore>& scored) const;
    static std::vector<CandidateScore> _dedupe_visible_candidates(std::vector<CandidateScore> scored);
    struct CandidateScoring;  // the terms of one candidate's score
    // _score_candidate with the typed token's forms already worked out.
    CandidateScore score_candidate_with(const engine_detail::TypedForms& typed, std::string_view candidate,
                                        const engine_detail::ScoreInputs& inputs) const;
    // The typed token's fixed replacement as a normalized token without apostrophes, or nothing.
    std::optional<std::string> explicit_replacement_key(std::string_view clean) const;

    // ---- Token analysis (token_analysis.cpp) ----
    struct TokenAnalysisRun;  // the steps of one analyze_token call
    // The analysis of a cleaned token.
    Decision _analyze_clean_token(const std::string& clean, const AnalyzeTokenOptions& options);
    // The particle and the word of an elided token whose word is judged as if typed alone (d'utilser: utilser),
    // or nothing when the token is judged whole: no particle, a word of one or two letters (l'a, j'y), or a token
    // the list or a pair the user taught holds whole.
    std::optional<LexiconStore::ElidedParts> _elision_to_judge(std::string_view clean) const;
    // The analysis of the active token at a key, kept in the state with what it was made from.
    Decision _analyze_active_token(EngineState& state, std::int64_t now_ms, const EngineConfig& cfg);
    // The analysis of `token` at its commit: the one the last key left when it was made from the same token, instant,
    // configuration, learned pairs and entities; otherwise a new one (input_events.cpp).
    Decision _analysis_at_commit(const EngineState& state, std::string_view token, std::int64_t now_ms,
                                 const EngineConfig& cfg);

    // ---- Word-boundary commit: the engine's side of it (commit/commit_analyst.hpp) ----
    // The analyses the commit's stages ask for, answered by the engine. The stages are built from it and from the
    // sources they read (commit_sources), never from the engine itself.
    class CommitAnalyst;

    // ---- Word-boundary commit: the pipeline (commit/commit_pipeline.cpp) ----
    // One "delimiter" event: the active token goes through the stages, or commits verbatim inside an unclosed "{{";
    // then the delimiter is appended.
    void _handle_delimiter(EngineState& state, std::string_view value, std::int64_t now_ms, const EngineConfig& cfg,
                           bool learn);
    // Ends the backspace episode, teaches the stores what the user accepted, installs an applied grammar rewrite,
    // and leaves the commit's decision.
    void _finalize_evaluated_commit(EngineState& state, std::string_view raw_token, std::int64_t now_ms,
                                    const EngineConfig& cfg, bool learn,
                                    const engine_detail::LexicalCommitEvaluation& lexical,
                                    const engine_detail::SpanCommitEvaluation& span,
                                    const engine_detail::GrammarCommitEvaluation& grammar, Decision decision);
    // Commits the token as typed, without evaluating it (inside an unclosed "{{", or longer than any word): `reason`
    // is the decision's reason, `gate` the commit gate that held the token.
    std::string _commit_as_typed(EngineState& state, std::string_view raw_token, std::string_view raw_preview,
                                 std::string_view delimiter, std::int64_t now_ms, const EngineConfig& cfg, bool learn,
                                 DecisionReason reason, std::string_view gate);
    void _finish_delimiter_commit(EngineState& state, std::string_view delimiter, std::int64_t now_ms,
                                  std::string_view committed_surface, const engine_detail::SpanCommitEvaluation& span);

    // ---- Input events (input_events.cpp) ----
    void _handle_char(EngineState& state, std::string_view value, std::int64_t now_ms, const EngineConfig& cfg);
    // The active token's decision, display and suggestion trace, after a typed character or a backspace that leaves
    // a token: kept as typed inside an unclosed "{{", else analysed, with its suggestion trace held steady while the
    // token grows.
    void refresh_active_token(EngineState& state, std::int64_t now_ms, const EngineConfig& cfg);

    // ---- Expert-stage gate and lexical evidence (expert_gate.cpp) ----
    // The reason of the gate's test that lets the top candidate through (a phase5_... reason or
    // lexical_evidence_strong), or nothing.
    std::optional<AnalysisReason> _phase5_can_auto_apply_top1(std::string_view clean,
                                                              const engine_detail::ExpertGateInputs& inputs) const;
    // The conditions of the gate's similarity test for the top candidate.
    engine_detail::SimilarityConditions _phase5_similarity_conditions(
        std::string_view clean, const engine_detail::ExpertGateInputs& inputs) const;
    // Why the similarity test failed: the list of its conditions that do not hold, with their figures and floors.
    Json _phase5_blockers(std::string_view clean, const engine_detail::ExpertGateInputs& inputs) const;
    LexicalEvidence _build_lexical_evidence(std::string_view clean, const CandidateScore& best,
                                            const engine_detail::LexicalEvidenceInputs& inputs) const;
    static Json _lexical_evidence_diagnostics(const LexicalEvidence& evidence);
    static EvidencePolicy _lexical_evidence_policy(const LearningStage& stage);

    // The learned short spans, over `span_rewrites`.
    const LearnedShortSpans learned_short_spans_;
    // The session learning log: entries before the cursor are applied in `learned`, the rest were undone.
    mutable std::mutex learn_log_lock_;
    // Set once the commit diagnostics said that the grammar runs without the French dictionary.
    mutable std::atomic<bool> word_classes_missing_reported_ = false;
    std::vector<LearnedObservationDelta> learn_log_;
    std::size_t learn_log_cursor_ = 0;
};

}  // namespace morlisse
