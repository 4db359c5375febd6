// RealTimeEngine: construction, the session learning log, the engine's rules for learned short spans and the learning
// maintenance. Typing, analysis, commits and learning feedback have sources of their own.
#include "morlisse/engine/engine.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "morlisse/base/clock.hpp"
#include "morlisse/learning/learning_snapshots.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

// Takes the object the caller supplied, or calls `make` when the pointer is null, so a supplied
// store costs no build and reads no file here. Null counts as absent. The two dictionaries go
// through an optional instead, because for them a null that was given must be kept as "run without
// one".
template <class T, class Make>
std::shared_ptr<T> given_or(std::shared_ptr<T> given, Make make) {
    if (given) return given;
    return make();
}

// Stands in for the vector store's answer when the caller asked to leave that store alone. `ok` is
// false although nothing failed: a reader tells the two apart by `reason`.
Json skipped() {
    Json out = Json::object();
    json_append_member(out, "ok", false);
    json_append_member(out, "reason", "skipped");
    return out;
}

// The prune report's rows and dedup count, copied into a result map.
void append_prune_rows(Json& out, const PruneReport& report, bool with_dedup = true) {
    // The whole report is turned into JSON and just two of its members are moved out, so `rows` is
    // spent afterwards. A caller that writes `dedup_removed` itself passes false, so that the key
    // is not appended twice.
    Json rows = to_json(report);
    json_append_member(out, "removed_details", std::move(rows["removed_details"]));
    json_append_member(out, "surface_updates", std::move(rows["surface_updates"]));
    if (with_dedup) json_append_member(out, "dedup_removed", report.dedup_removed);
}

// A failed save of the full prune leaves the files as they were: say so rather than report the prune as written.
void append_prune_error(Json& out, const PruneReport& report) {
    if (!report.error.empty()) json_append_member(out, "error", report.error);
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------------------------------------

RealTimeEngine::RealTimeEngine(RealTimeEngineOptions options)
    : config(options.config ? std::move(*options.config) : EngineConfig::make()),
      lexicon(given_or(std::move(options.lexicon), [this] { return LexiconStore::build(config); })),
      errors(given_or(std::move(options.errors), [] { return std::make_shared<ErrorPatternStore>(); })),
      learned(given_or(std::move(options.learned),
                       [this] { return std::make_shared<LearnedCorrectionStore>(config.learned_store_path); })),
      completions(given_or(std::move(options.completions),
                           [this] { return std::make_shared<LearnedCompletionStore>(config.completion_store_path); })),
      span_rewrites(given_or(std::move(options.span_rewrites),
                             [this] {
                                 // Reading `config` here is sound because members are initialised
                                 // in the order the class declares them, and `config` stands
                                 // first. The guard and the short spans likewise need `lexicon`,
                                 // `learned` and `span_rewrites` built before them, so moving a
                                 // declaration in the header can break construction.
                                 return std::make_shared<LearnedSpanRewriteStore>(config.span_rewrite_store_path);
                             })),
      qdrant(given_or(std::move(options.qdrant), [] { return std::make_shared<QdrantRuntime>(); })),
      word_classes(options.word_classes ? std::move(*options.word_classes) : WordClasses::system()),
      english_words(options.english_words ? std::move(*options.english_words)
                                          : WordClasses::system(DictionaryLanguage::english)),
      learning_guard(std::make_shared<LearningGuard>(lexicon, learned)),
      progressive_learning(std::make_shared<CamborinMLProgressif>()),
      learned_short_spans_(span_rewrites) {
    // Entities learned under older rules (too short, short words, words the lexicon now knows) go at start-up.
    lexicon->prune_entities();
}

EngineState RealTimeEngine::new_state(std::string session_id) const {
    EngineState state;
    state.session_id = std::move(session_id);
    return state;
}

// ---- Session learning log -------------------------------------------------------------------------------------------

std::int64_t RealTimeEngine::learning_revision() const {
    // The revision is the cursor, not the length of the log: after an undo the log still holds the
    // undone changes, and the number returned is smaller than its size.
    std::lock_guard lock(learn_log_lock_);
    return static_cast<std::int64_t>(learn_log_cursor_);
}

// Forgets the history without touching the stores: what was learned stays, but can no longer be
// undone through the log. The cursor must go to zero with the entries, as it may never exceed the
// size of the log.
void RealTimeEngine::clear_session_learning_log() {
    std::lock_guard lock(learn_log_lock_);
    learn_log_.clear();
    learn_log_cursor_ = 0;
}

void RealTimeEngine::_record_learning_delta(std::optional<LearnedObservationDelta> delta) {
    if (!delta) return;
    std::lock_guard lock(learn_log_lock_);
    // A change after an undo drops the undone changes for good.
    learn_log_.resize(learn_log_cursor_);
    // With five changes logged and two undone the cursor is 3: the log is cut to three entries,
    // the new change becomes the fourth and the cursor moves to 4. Cursor and size are then equal,
    // which leaves nothing to redo.
    learn_log_.push_back(std::move(*delta));
    learn_log_cursor_ = learn_log_.size();
}

// Walks the log from the cursor to the wanted revision, applying each change backwards or forwards
// in the learned-corrections store, then has the touched pairs written. The log's lock is held for
// the whole walk, so no other change can be logged in the middle of it.
std::int64_t RealTimeEngine::set_learning_revision(std::int64_t revision) {
    std::vector<TokenPair> touched;
    std::size_t target = 0;
    {
        std::lock_guard lock(learn_log_lock_);
        // Out-of-range requests are bent to the nearest end: asking for one less than revision 0
        // stays at 0, and a number beyond the log redoes everything in it.
        target = static_cast<std::size_t>(std::clamp<std::int64_t>(revision, 0,
                                                                     static_cast<std::int64_t>(learn_log_.size())));
        if (target == learn_log_cursor_) return static_cast<std::int64_t>(target);
        // The store's own lock is taken under the log's, by each delta applied; the pairs are journaled once each,
        // after the log's lock is released.
        if (target < learn_log_cursor_) {
            // Undo runs newest first, since a later change to a pair was made on top of the
            // earlier ones. The test compares before it decrements: from cursor 5 to target 3 it
            // visits entries 4 and 3, and it cannot wrap below zero when the target is 0.
            for (std::size_t i = learn_log_cursor_; i-- > target;) learned->apply_delta(learn_log_[i], false, false);
        } else {
            // Redo runs oldest first, in the order the changes were made: from cursor 3 to target
            // 5 it applies entries 3 and 4.
            for (std::size_t i = learn_log_cursor_; i < target; ++i) learned->apply_delta(learn_log_[i], true, false);
        }
        // The entries between the old cursor and the target are the same set in both directions.
        // The bounds must be taken before the cursor is moved below.
        const std::size_t low = std::min(target, learn_log_cursor_);
        const std::size_t high = std::max(target, learn_log_cursor_);
        touched.reserve(high - low);
        for (std::size_t i = low; i < high; ++i) {
            // The keys are copied out, because once the lock is released another thread may cut or
            // clear the log.
            touched.emplace_back(learn_log_[i].typed_key, learn_log_[i].corrected_key);
        }
        learn_log_cursor_ = target;
    }
    learned->persist_pairs(touched);
    return static_cast<std::int64_t>(target);
}

SessionLearningPreview RealTimeEngine::session_learning_preview(std::int64_t limit) const {
    // Surfaces of the applied changes that left a pair, oldest first.
    std::vector<TokenPair> surfaces;
    {
        // Surfaces are copied under the lock and cleaned and counted after it, which keeps the
        // time the log is held short.
        std::lock_guard lock(learn_log_lock_);
        surfaces.reserve(learn_log_cursor_);
        for (std::size_t i = 0; i < learn_log_cursor_; ++i) {
            const auto& after = learn_log_[i].after;
            if (after) surfaces.emplace_back(after->typed_seq, after->corrected_seq);
        }
    }
    std::vector<TokenPair> keys;
    keys.reserve(surfaces.size());
    std::unordered_map<TokenPair, std::int64_t, TokenPairHash> counts;
    for (const auto& [typed, corrected] : surfaces) {
        // Pairs are compared by their cleaned tokens, so surfaces that clean to the same two
        // tokens share one row and add up in its count.
        TokenPair key{safe_token_clean(typed), safe_token_clean(corrected)};
        // A side that cleans to nothing gives no row and does not enter the total.
        if (key.first.empty() || key.second.empty()) continue;
        // Counted before the key is moved into `keys` on the next line; after the move it would no
        // longer hold the pair.
        ++counts[key];
        keys.push_back(std::move(key));
    }
    SessionLearningPreview preview;
    std::unordered_map<TokenPair, bool, TokenPairHash> listed;
    // Going backwards, the first meeting with a pair fixes its rank and later ones are passed
    // over. Changes A, B, A give A with a count of 2, then B with 1.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        if (!listed.emplace(*it, true).second) continue;
        preview.rows.push_back(SessionLearningRow{it->first, it->second, counts[*it]});
    }
    // Taken before the cut below, so the total may exceed the number of rows returned.
    preview.total = static_cast<std::int64_t>(preview.rows.size());
    // The sign is tested before the cast, which would turn a negative limit into a huge one. A
    // limit of 0 returns the total with no rows.
    if (limit >= 0 && preview.rows.size() > static_cast<std::size_t>(limit)) {
        preview.rows.resize(static_cast<std::size_t>(limit));
    }
    return preview;
}

// ---- Learned short spans ------------------------------------------------------------------------------------------
// The spans themselves are LearnedShortSpans'; the engine adds its clock and the rule that a grammar rewrite is never
// learned.

bool RealTimeEngine::_is_short_span_source(std::string_view source_seq) {
    return LearnedShortSpans::is_source(source_seq);
}

bool RealTimeEngine::observe_manual_span_rewrite(std::string_view source_seq, std::string_view corrected_seq,
                                                 const SpanRewriteOptions& options) {
    if (options.provenance == PROVENANCE_GRAMMAR_REWRITE) return false;
    return learned_short_spans_.observe_manual_rewrite(source_seq, corrected_seq, options.now_ms.value_or(now_ms()));
}

bool RealTimeEngine::observe_short_span_negative_feedback(std::string_view source_seq,
                                                          std::string_view corrected_seq,
                                                          std::optional<std::int64_t> now) {
    // The parameter is called `now` here, unlike in the header, because a parameter named `now_ms`
    // would hide the clock function used as the fallback.
    return learned_short_spans_.observe_rejection(source_seq, corrected_seq, now.value_or(now_ms()));
}

void RealTimeEngine::_learn_implicit_short_span_accept(std::string_view source_seq, std::string_view corrected_seq,
                                                       std::int64_t now, std::string_view provenance) {
    if (provenance == PROVENANCE_GRAMMAR_REWRITE) return;
    learned_short_spans_.learn_implicit_accept(source_seq, corrected_seq, now);
}

// ---- Learning maintenance -------------------------------------------------------------------------------------------

void RealTimeEngine::refresh_learning_stores(OtherReload other) {
    // Unlike `reload_learning_stores`, this leaves the session log as it is, so earlier changes
    // can still be undone after a refresh.
    lexicon->maybe_reload_entities();
    learned->maybe_reload(other);
    completions->maybe_reload();
    span_rewrites->maybe_reload();
}

Json RealTimeEngine::reload_learning_stores(bool sync_qdrant) {
    learned->load();
    completions->load();
    span_rewrites->load();
    lexicon->maybe_reload_entities();
    // The logged changes describe the stores as they were before the reload. Undoing them over
    // freshly read content could bring back states that no longer belong to it, so the revision
    // starts again from 0.
    clear_session_learning_log();
    Json out = Json::object();
    json_append_member(out, "ok", true);
    // Both keys are present in either branch. The `ok` above speaks for the local reload alone;
    // the vector store's outcome is read under its own keys.
    if (sync_qdrant) {
        Json reset = qdrant->reset_learned_collection();
        json_append_member(out, "qdrant_reset", std::move(reset));
        // Sent after the reset and from the corrections just reloaded, so the collection is
        // refilled from what the files hold.
        json_append_member(out, "qdrant", qdrant->sync_learned_snapshot(learned->snapshot_entries()));
    } else {
        json_append_member(out, "qdrant_reset", skipped());
        json_append_member(out, "qdrant", skipped());
    }
    return out;
}

LearningStage RealTimeEngine::learning_stage() {
    refresh_learning_stores();
    return current_learning_stage();
}

LearningStage RealTimeEngine::current_learning_stage() const {
    return progressive_learning->stage(*learned, lexicon->total_entities(), lexicon->total_entity_observations());
}

std::int64_t RealTimeEngine::toxic_pair_count() {
    refresh_learning_stores();
    return learning_guard->toxic_pair_count();
}

std::vector<ToxicPair> RealTimeEngine::collect_toxic_pairs(std::int64_t limit) {
    refresh_learning_stores();
    return learning_guard->collect_toxic_pairs(limit);
}

bool RealTimeEngine::needs_deep_prune() {
    refresh_learning_stores();
    return learning_guard->needs_deep_prune();
}

bool RealTimeEngine::has_pending_learning_journal() { return learned->has_pending_journal_entries(); }

Json RealTimeEngine::learning_storage_stats() { return to_json(learned->storage_stats()); }

Json RealTimeEngine::checkpoint_learning_for_shutdown() {
    // Taken before the prune, so the entry count and size reported below are those the journal had
    // on entry, and the pairs it names are the ones the prune looks at.
    const PendingJournalSummary summary = learned->pending_journal_summary();
    if (!summary.error.empty()) {
        throw std::invalid_argument("journal d'apprentissage invalide: " + summary.error);
    }
    const PruneReport report =
        learning_guard->prune_selected_pairs_report(summary.pairs, SelectedPruneOptions{.deep = true, .limit = 24});
    // Saving comes after the prune so that the snapshot holds what the prune left. Without pending
    // entries this step writes nothing.
    if (summary.pending) learned->save();
    Json out = Json::object();
    json_append_member(out, "ok", true);
    json_append_member(out, "changed", report.changed);
    json_append_member(out, "checked_pairs", report.checked_pairs.value_or(0));
    json_append_member(out, "journal_entries", summary.entry_count);
    json_append_member(out, "journal_bytes", summary.size_bytes);
    // No entity prune runs on this path. The fixed zeros here and for `dedup_removed` give the
    // result the same keys as `prune_learning_fast`.
    json_append_member(out, "entities_removed", 0);
    json_append_member(out, "removed_total", report.removed_total);
    append_prune_rows(out, report, false);
    json_append_member(out, "dedup_removed", 0);
    return out;
}

Json RealTimeEngine::prune_toxic_pairs() {
    refresh_learning_stores();
    const std::int64_t before = learning_guard->toxic_pair_count();
    const PruneReport report = learning_guard->prune_invalid_pairs_report(PruneOptions{.deep = true, .limit = 24});
    const std::int64_t entities_removed = lexicon->prune_entities();
    // Counted again after both prunes, since the entity prune changes the lexicon that the guard
    // judges pairs with.
    const std::int64_t after = learning_guard->toxic_pair_count();
    Json out = Json::object();
    json_append_member(out, "ok", true);
    // The drop in toxic pairs, not the number of rows: 10 before and 7 after gives 3. It is held
    // at 0 when the second count is higher, and is 0 when the prune changed nothing.
    json_append_member(out, "removed", report.changed ? std::max<std::int64_t>(0, before - after) : 0);
    json_append_member(out, "remaining", after);
    json_append_member(out, "entities_removed", entities_removed);
    json_append_member(out, "entities_remaining", lexicon->total_entities());
    append_prune_rows(out, report);
    append_prune_error(out, report);
    return out;
}

// Does the same work as `prune_toxic_pairs` without counting the toxic pairs before and after; it
// reports `changed` and the prune's own total instead.
Json RealTimeEngine::prune_learning_fast() {
    refresh_learning_stores();
    const PruneReport report = learning_guard->prune_invalid_pairs_report(PruneOptions{.deep = true, .limit = 24});
    const std::int64_t entities_removed = lexicon->prune_entities();
    Json out = Json::object();
    json_append_member(out, "ok", true);
    json_append_member(out, "changed", report.changed);
    json_append_member(out, "entities_removed", entities_removed);
    // The rows stop at the prune's limit; the total counts every correction removed.
    json_append_member(out, "removed_total", report.removed_total);
    append_prune_rows(out, report);
    append_prune_error(out, report);
    return out;
}

std::vector<LearningFileProblem> RealTimeEngine::learning_file_problems() const {
    std::vector<LearningFileProblem> problems = learned->file_problems();
    // `more` is a copy on purpose: the elements of a braced list are const, so the strings can be
    // moved out of the copy but not out of the list itself.
    for (std::vector<LearningFileProblem> more :
         {completions->file_problems(), span_rewrites->file_problems(), lexicon->entity_file_problems()}) {
        problems.insert(problems.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    // The lists were joined store by store; sorting by id puts problems of different stores back
    // into one sequence.
    std::sort(problems.begin(), problems.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return problems;
}

std::size_t RealTimeEngine::learning_file_problem_count() const {
    return learned->file_problem_count() + completions->file_problem_count() + span_rewrites->file_problem_count() +
           lexicon->entity_file_problem_count();
}

std::vector<LearningFileProblem> RealTimeEngine::unseen_learning_file_problems(std::set<std::uint64_t>& shown) const {
    std::vector<LearningFileProblem> unseen;
    // Equal counts are taken to mean nothing new, which holds as long as `shown` carries ids from
    // this engine alone. A caller must therefore not share one set between engines. With 2 ids
    // shown and 3 problems counted, the full list is built and just the third is returned.
    if (learning_file_problem_count() == shown.size()) return unseen;
    for (LearningFileProblem& problem : learning_file_problems()) {
        // The insertion is both the test and the record: an id already present is refused, and its
        // problem is left out.
        if (shown.insert(problem.id).second) unseen.push_back(std::move(problem));
    }
    return unseen;
}

Json RealTimeEngine::reset_learning(bool reset_qdrant) {
    // Each step has its own failure scope: an I/O error of one is reported and the next still runs.
    std::vector<std::pair<const char*, std::string>> failures;
    // Runs one step and says whether it succeeded. `std::system_error` also covers filesystem
    // errors; any other exception passes through and ends the reset, so the steps after it do not
    // run.
    auto step = [&failures](const char* error_key, auto&& body) {
        try {
            body();
            return true;
        } catch (const std::system_error& error) {
            failures.emplace_back(error_key, error.what());
            return false;
        }
    };
    const bool learned_cleared = step("local_learned_error", [this] {
        // The log is emptied after the store: if clearing the store throws, the log and its
        // revision are kept.
        learned->clear();
        clear_session_learning_log();
    });
    const bool completions_cleared = step("local_completions_error", [this] { completions->clear(); });
    const bool span_rewrites_cleared = step("local_span_rewrites_error", [this] { span_rewrites->clear(); });
    const bool entities_cleared = step("quoted_entities_error", [this] { lexicon->clear_entities(); });
    Json paths_reset;
    try {
        // Kept out of `step` because its result is wanted in the answer; on failure an object of
        // the same role takes its place, with `ok` false and the message.
        paths_reset = to_json(reset_learning_state_files(true));
    } catch (const std::system_error& error) {
        paths_reset = Json::object();
        json_append_member(paths_reset, "ok", false);
        json_append_member(paths_reset, "error", error.what());
    }
    Json out = Json::object();
    json_append_member(out, "local_learned_cleared", learned_cleared);
    json_append_member(out, "local_completions_cleared", completions_cleared);
    json_append_member(out, "local_span_rewrites_cleared", span_rewrites_cleared);
    json_append_member(out, "quoted_entities_cleared", entities_cleared);
    json_append_member(out, "paths_reset", std::move(paths_reset));
    json_append_member(out, "qdrant", reset_qdrant ? qdrant->reset_learned_collection() : skipped());
    // Error keys appear just for the steps that failed, beside the flags above, which are present
    // in every result.
    for (auto& [key, text] : failures) json_append_member(out, key, std::move(text));
    return out;
}

}  // namespace morlisse
