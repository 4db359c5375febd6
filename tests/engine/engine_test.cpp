/*
 * Runs RealTimeEngine on real files in temporary folders: how it is built from given or configured
 * parts, how its learning is staged, reloaded, reset, pruned and checkpointed, and how damaged or
 * unwritable files are reported. Most tests give the configuration and the lexicon the same
 * folder, so the correction snapshot, its journal, the completions, the span rewrites and the
 * quoted entities lie side by side. A test feeds learning in through the stores or by writing
 * files, calls the engine, then checks the JSON it returns, the stores in memory and the files on
 * disk. Files meant to be loaded have to be written before the lexicon and the engine are built.
 */
#include "morlisse/engine/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "morlisse/lexicon/detail/lexicon_steps.hpp"
#include "morlisse/morlisse.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/engine_probe.hpp"
#include "support/learned_store_fixture.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::DataDirSandbox;
using test_support::fixture_config;
using test_support::fixture_lexicon;
using test_support::fixture_temp_folder;
using test_support::read_test_file;
using test_support::write_test_file;

// A configuration whose word-frequency list cannot be read: building a lexicon from it throws.
EngineConfig config_without_word_list(const fs::path& folder) {
    EngineConfig config = fixture_config(folder);
    config.frequency_wordlist = "no-such-list";
    return config;
}

// The lexicon reads the quoted entities of the folder as it is built, so a test that wants some
// has to write quoted_entities.json there before this call.
std::unique_ptr<test_support::EngineProbe> engine_in(const fs::path& folder) {
    return std::make_unique<test_support::EngineProbe>(
        RealTimeEngineOptions{.config = fixture_config(folder), .lexicon = fixture_lexicon(folder)});
}

TEST(RealTimeEngine, InjectedMembersAreUsedAsGivenAndNothingElseIsBuilt) {
    const fs::path given = fixture_temp_folder();
    // This subfolder is not created here, so a single file written through the configuration would
    // make it appear and fail the last check.
    const fs::path configured = fixture_temp_folder() / "unused";
    auto lexicon = fixture_lexicon(given);
    auto errors = std::make_shared<ErrorPatternStore>();
    auto learned = std::make_shared<LearnedCorrectionStore>(given / "learned_corrections.json");
    auto completions = std::make_shared<LearnedCompletionStore>((given / "learned_completions.json").string());
    auto span_rewrites = std::make_shared<LearnedSpanRewriteStore>((given / "learned_span_rewrites.json").string());
    auto qdrant = std::make_shared<QdrantRuntime>();

    // Building a lexicon from this configuration would fail on its word list; with one given, it is never read.
    EXPECT_THROW(RealTimeEngine({.config = config_without_word_list(configured)}), std::invalid_argument);
    RealTimeEngine engine({.config = config_without_word_list(configured),
                           .lexicon = lexicon,
                           .errors = errors,
                           .learned = learned,
                           .completions = completions,
                           .span_rewrites = span_rewrites,
                           .qdrant = qdrant});
    // Comparing shared pointers compares addresses: these checks hold only if the engine keeps the
    // very objects it was given, not equal copies.
    EXPECT_EQ(engine.lexicon, lexicon);
    EXPECT_EQ(engine.errors, errors);
    EXPECT_EQ(engine.learned, learned);
    EXPECT_EQ(engine.completions, completions);
    EXPECT_EQ(engine.span_rewrites, span_rewrites);
    EXPECT_EQ(engine.qdrant, qdrant);
    EXPECT_EQ(engine.config.frequency_wordlist, "no-such-list");
    // The guard works on the engine's own lexicon and store; the stage model is always built.
    ASSERT_NE(engine.learning_guard, nullptr);
    EXPECT_EQ(engine.learning_guard->lexicon, lexicon);
    EXPECT_EQ(engine.learning_guard->learned, learned);
    ASSERT_NE(engine.progressive_learning, nullptr);
    // Nothing was written where the configuration points.
    EXPECT_FALSE(fs::exists(configured));
}

TEST(RealTimeEngine, MembersNotGivenAreBuiltFromTheConfiguration) {
    const fs::path folder = fixture_temp_folder();
    RealTimeEngine engine({.config = fixture_config(folder), .lexicon = fixture_lexicon(folder)});
    EXPECT_EQ(engine.learned->path(), folder / "learned_corrections.json");
    // The snapshot and its journal both exist as soon as the engine is built, before anything is
    // learned.
    EXPECT_TRUE(fs::exists(folder / "learned_corrections.json"));
    EXPECT_TRUE(fs::exists(folder / "learned_corrections.journal.jsonl"));
    EXPECT_NE(engine.errors, nullptr);
    EXPECT_NE(engine.completions, nullptr);
    EXPECT_NE(engine.span_rewrites, nullptr);
    EXPECT_NE(engine.qdrant, nullptr);
}

TEST(RealTimeEngine, WithoutAConfigurationTheLearningFilesLieInTheDataFolder) {
    // Declared before the engine so that it is in place when the default paths are worked out, and
    // destroyed after it.
    DataDirSandbox sandbox;
    RealTimeEngine engine({.lexicon = fixture_lexicon()});
    const fs::path data = sandbox.root() / "data";
    EXPECT_EQ(fs::path(engine.config.learned_store_path), data / "learned_corrections.json");
    EXPECT_EQ(fs::path(engine.config.completion_store_path), data / "learned_completions.json");
    EXPECT_EQ(fs::path(engine.config.span_rewrite_store_path), data / "learned_span_rewrites.json");
    EXPECT_TRUE(fs::exists(data / "learned_corrections.json"));
    // Only the learning paths are filled in for the data folder; a setting such as vocab_n keeps
    // its default.
    EXPECT_EQ(engine.config.vocab_n, EngineConfig{}.vocab_n);
}

TEST(RealTimeEngine, ConstructionPrunesTheQuotedEntities) {
    const fs::path folder = fixture_temp_folder();
    const fs::path entities = folder / "quoted_entities.json";
    write_test_file(entities, R"({"école": {"count": 3}, "Quimperlé": {"count": 2}, "de": {"count": 4}})");
    auto lexicon = fixture_lexicon(folder);
    // Counted before the engine exists, so the drop from three to one is the work of its
    // constructor and not of loading. "école" and "de" go although they were seen 3 and 4 times
    // and "Quimperlé" only twice: a high count does not keep an entity.
    ASSERT_EQ(lexicon->total_entities(), 3);

    RealTimeEngine engine({.config = fixture_config(folder), .lexicon = lexicon});
    EXPECT_EQ(lexicon->total_entities(), 1);
    EXPECT_TRUE(lexicon->is_entity("quimperlé"));  // entities are kept under their lower-case surface
    // Read again from the file, since the pruning has to reach the disk; otherwise the removed
    // entities would come back at the next start.
    const EntityCounts on_disk = LexiconSteps::_load_entity_counts(entities);
    EXPECT_EQ(on_disk.size(), 1u);
    EXPECT_TRUE(on_disk.contains("quimperlé"));
}

TEST(RealTimeEngine, ConstructionLeavesAValidEntityFileAlone) {
    const fs::path folder = fixture_temp_folder();
    const fs::path entities = folder / "quoted_entities.json";
    // The name has a capital here while entities are held in lower case, so saving it again from
    // memory would show when the bytes are compared.
    const std::string text = R"({"Quimperlé": {"count": 2}})";
    write_test_file(entities, text);
    RealTimeEngine engine({.config = fixture_config(folder), .lexicon = fixture_lexicon(folder)});
    EXPECT_EQ(read_test_file(entities), text);
}

TEST(RealTimeEngine, NewStateAndRevisionStartEmpty) {
    auto engine = engine_in(fixture_temp_folder());
    const EngineState state = engine->new_state();
    EXPECT_EQ(state.session_id, "default");
    EXPECT_TRUE(state.committed_text.empty());
    EXPECT_TRUE(state.raw_committed_text.empty());
    EXPECT_TRUE(state.raw_active.empty());
    EXPECT_TRUE(state.raw_preview_active.empty());
    EXPECT_TRUE(state.display_active.empty());
    EXPECT_FALSE(state.last_decision.has_value());
    EXPECT_TRUE(state.negative_feedback_pairs.empty());
    EXPECT_EQ(engine->new_state("gtk-main").session_id, "gtk-main");
    EXPECT_EQ(engine->learning_revision(), 0);
}

// ---- Learning maintenance -------------------------------------------------------------------------------------------

TEST(RealTimeEngineMaintenance, LearningStageReadsTheStoreAndTheEntities) {
    const fs::path folder = fixture_temp_folder();
    write_test_file(folder / "quoted_entities.json", R"({"Quimperlé": {"count": 1}, "Kerlouan": {"count": 2}})");
    auto engine = engine_in(folder);
    const LearningStage seeded = engine->learning_stage();
    EXPECT_EQ(seeded.stage_id, "cold_start");
    // Two entities and no pair already move the progress, but not the stage. 0.25 has an exact
    // binary form, so plain equality is enough.
    EXPECT_EQ(seeded.progress_fraction, 0.25);

    std::int64_t ts = 1'700'000'000'000;
    for (const char* typed : {"pourqoi", "mainteant", "beaucop", "toujour", "aujourdui"}) {
        // Five words seen twice, each time with weight 1.0, give the 5 pairs and 10 observations
        // checked below. The correction is just the typed word with an "x" added: these counts do
        // not depend on it being a real word.
        for (int i = 0; i < 2; ++i) engine->learned->observe(typed, std::string(typed) + "x", 1.0, ++ts);
    }
    const LearningStage guided = engine->learning_stage();
    EXPECT_EQ(guided.stage_id, "guided");
    EXPECT_EQ(guided.pairs, 5);
    EXPECT_EQ(guided.observations, 10.0);
}

TEST(RealTimeEngineMaintenance, LearningStagePicksUpAChangedStoreFile) {
    const fs::path folder = fixture_temp_folder();
    auto engine = engine_in(folder);
    {
        // Another instance (the archive import, say) writes learning the engine has not seen.
        LearnedCorrectionStore other(engine->learned->path());
        std::int64_t ts = 1'700'000'000'000;
        for (const char* typed : {"pourqoi", "mainteant", "beaucop", "toujour", "aujourdui"}) {
            for (int i = 0; i < 2; ++i) other.observe(typed, std::string(typed) + "x", 1.0, ++ts);
        }
        // Moves the observations from the journal into the snapshot before this store goes out of
        // scope.
        other.checkpoint();
    }
    EXPECT_EQ(engine->learning_stage().stage_id, "guided");
}

TEST(RealTimeEngineMaintenance, ReloadWithoutSyncSkipsTheVectorStoreAndEmptiesTheLog) {
    auto engine = engine_in(fixture_temp_folder());
    // Two steps: observe_delta changes the store and returns what changed, and
    // _record_learning_delta enters that in the engine's log, which is what raises the revision to
    // 1.
    engine->_record_learning_delta(engine->learned->observe_delta("pourqoi", "pourquoi", 1.0, 1));
    ASSERT_EQ(engine->learning_revision(), 1);
    const Json result = engine->reload_learning_stores();
    // The whole text is compared, so the order of the keys counts too. The result is ok although
    // both vector store parts say false, because a skipped step is not a failure.
    EXPECT_EQ(dump_json_compact(result),
              R"({"ok":true,"qdrant_reset":{"ok":false,"reason":"skipped"},"qdrant":{"ok":false,"reason":"skipped"}})");
    EXPECT_EQ(engine->learning_revision(), 0);
    // Only the log was emptied: the pair itself comes through the reload, so it can be found
    // again.
    EXPECT_TRUE(engine->learned->exact_pair_active("pourqoi", "pourquoi"));
}

TEST(RealTimeEngineMaintenance, ResetEmptiesEveryStoreAndTheLog) {
    DataDirSandbox sandbox;
    const fs::path folder = sandbox.root() / "data";
    fs::create_directories(folder);
    write_test_file(folder / "quoted_entities.json", R"({"Quimperlé": {"count": 2}})");
    auto engine = engine_in(folder);
    engine->_record_learning_delta(engine->learned->observe_delta("pourqoi", "pourquoi", 1.0, 1));
    engine->completions->observe("bonj", "bonjour", 1.0, 1);
    ASSERT_EQ(engine->lexicon->total_entities(), 1);

    const Json result = engine->reset_learning(false);
    // The keys in the order the result gives them. The first four are the yes or no answers of the
    // separate clearing steps, and the loop below relies on their place at the head of this list.
    const std::vector<std::string> keys = {"local_learned_cleared", "local_completions_cleared",
                                           "local_span_rewrites_cleared", "quoted_entities_cleared", "paths_reset",
                                           "qdrant"};
    std::vector<std::string> seen;
    for (auto it = result.begin(); it != result.end(); ++it) seen.push_back(it.key());
    EXPECT_EQ(seen, keys);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(result[keys[i]], true) << keys[i];
    EXPECT_EQ(result["paths_reset"]["ok"], true);
    // The false passed to reset_learning leaves the vector store out, which the result says openly
    // instead of dropping the key.
    EXPECT_EQ(dump_json_compact(result["qdrant"]), R"({"ok":false,"reason":"skipped"})");
    EXPECT_EQ(engine->learning_revision(), 0);
    EXPECT_EQ(engine->learned->total_pairs(), 0);
    EXPECT_EQ(engine->lexicon->total_entities(), 0);
    EXPECT_EQ(engine->learning_stage().stage_id, "cold_start");
}

TEST(RealTimeEngineMaintenance, ResetReportsAFailedStepAndRunsTheOthers) {
    DataDirSandbox sandbox;
    const fs::path folder = sandbox.root() / "data";
    fs::create_directories(folder);
    auto engine = engine_in(folder);
    engine->_record_learning_delta(engine->learned->observe_delta("pourqoi", "pourquoi", 1.0, 1));
    // The completion file cannot be replaced: a folder that holds a file stands where it should be.
    fs::remove(engine->config.completion_store_path);
    write_test_file(fs::path(engine->config.completion_store_path) / "keep", "x");

    const Json result = engine->reset_learning(false);
    EXPECT_EQ(result["local_learned_cleared"], true);
    EXPECT_EQ(result["local_completions_cleared"], false);
    EXPECT_EQ(result["local_span_rewrites_cleared"], true);
    EXPECT_EQ(result["quoted_entities_cleared"], true);
    // One file that cannot be replaced is enough to make the paths step fail too, while the other
    // three stores still report that they were cleared.
    EXPECT_EQ(result["paths_reset"]["ok"], false);
    ASSERT_TRUE(result.contains("local_completions_error"));
    EXPECT_FALSE(result["local_completions_error"].get<std::string>().empty());
    // The error text is added after the usual keys, and only when its step failed: the successful
    // reset above lists no such key.
    EXPECT_EQ((--result.end()).key(), "local_completions_error");
    // The log is emptied even when a step fails.
    EXPECT_EQ(engine->learning_revision(), 0);
}

TEST(RealTimeEngineMaintenance, ShutdownCheckpointWithAnEmptyJournalSavesNothing) {
    auto engine = engine_in(fixture_temp_folder());
    // Read after construction, because building the engine already writes this file.
    const std::string snapshot = read_test_file(engine->learned->path());
    const Json result = engine->checkpoint_learning_for_shutdown();
    EXPECT_EQ(dump_json_compact(result),
              R"({"ok":true,"changed":false,"checked_pairs":0,"journal_entries":0,"journal_bytes":0,)"
              R"("entities_removed":0,"removed_total":0,"removed_details":[],"surface_updates":[],)"
              R"("dedup_removed":0})");
    // With nothing in the journal the snapshot keeps its bytes, so an idle session does not
    // rewrite the file on its way out.
    EXPECT_EQ(read_test_file(engine->learned->path()), snapshot);
    EXPECT_FALSE(engine->has_pending_learning_journal());
}

TEST(RealTimeEngineMaintenance, ShutdownCheckpointFoldsThePendingJournal) {
    auto engine = engine_in(fixture_temp_folder());
    engine->learned->observe("pourqoi", "pourquoi", 1.0, 1);
    // An observation lands in the journal first, and this is what the engine reports as pending.
    ASSERT_TRUE(engine->has_pending_learning_journal());
    const Json result = engine->checkpoint_learning_for_shutdown();
    EXPECT_EQ(result["journal_entries"], 1);
    EXPECT_EQ(result["checked_pairs"], 1);
    EXPECT_FALSE(engine->has_pending_learning_journal());
    EXPECT_EQ(read_test_file(engine->learned->journal_path()), "");
    // A new store opened on the same path. The journal has just been read as empty, so the pair
    // can only come from the snapshot.
    EXPECT_TRUE(LearnedCorrectionStore(engine->learned->path()).exact_pair_active("pourqoi", "pourquoi"));
}

TEST(RealTimeEngineMaintenance, ShutdownCheckpointRefusesADamagedJournal) {
    auto engine = engine_in(fixture_temp_folder());
    engine->learned->observe("pourqoi", "pourquoi", 1.0, 1);
    const fs::path journal = engine->learned->journal_path();
    const std::string good = read_test_file(journal);
    // The bad line stands between two good ones, so it cannot pass for an append cut short at the
    // end of the journal, which the engine tolerates.
    write_test_file(journal, good + "not json\n" + good);
    const std::string snapshot = read_test_file(engine->learned->path());
    try {
        engine->checkpoint_learning_for_shutdown();
        // Reached only if the call returns normally. An exception of another type is not caught
        // here and fails the test by itself.
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
        // rfind from position 0 matches only at the start of the text: the prefix is fixed, the
        // detail after it is free.
        EXPECT_EQ(std::string(error.what()).rfind("journal d'apprentissage invalide: ", 0), 0u) << error.what();
    }
    // After the refusal both files are byte for byte as before, so neither the good journal
    // entries nor the older snapshot are lost.
    EXPECT_EQ(read_test_file(journal), good + "not json\n" + good);
    EXPECT_EQ(read_test_file(engine->learned->path()), snapshot);
}

// ---- Damaged learning files --------------------------------------------------------------------------------------

// A data folder holding some of everything: a pair in the snapshot and one in the journal, a completion, a span
// rewrite and a quoted entity.
void seed_learning_folder(const fs::path& folder) {
    {
        LearnedCorrectionStore learned(folder / "learned_corrections.json");
        learned.observe("pourqoi", "pourquoi", 1.0, 1);
        // The checkpoint has to stand between the two observations: it puts the first pair in the
        // snapshot and leaves the journal to the second, so each file can be tested by a pair of
        // its own.
        learned.checkpoint();
        learned.observe("bonjoru", "bonjour", 1.0, 2);  // stays in the journal
    }
    LearnedCompletionStore((folder / "learned_completions.json").string()).observe("bonj", "bonjour", 1.0, 3);
    LearnedSpanRewriteStore((folder / "learned_span_rewrites.json").string()).observe("l ami", "l'ami", 1.0, 4);
    // This has to be a word that the pruning at construction keeps, because learning_held looks
    // for it once an engine has been built.
    write_test_file(folder / "quoted_entities.json", R"({"zorglub": {"count": 3.0}})");
}

// What the engine holds of each learning file of the seeded folder.
std::map<std::string, bool> learning_held(RealTimeEngine& engine) {
    // The keys are the file names, so a test can match an entry with the file it damaged. Two
    // entries ask the same store, but about different pairs: one was seeded in the snapshot, the
    // other in the journal.
    return {{"learned_corrections.json", engine.learned->exact_pair_active("pourqoi", "pourquoi")},
            {"learned_corrections.journal.jsonl", engine.learned->exact_pair_active("bonjoru", "bonjour")},
            {"learned_completions.json", !engine.completions->candidates_for("bonj").empty()},
            {"learned_span_rewrites.json", engine.span_rewrites->best_for("l ami").has_value()},
            {"quoted_entities.json", engine.lexicon->is_entity("zorglub")}};
}

// One learning write to each store; a failure is the engine's to report, not the test's.
void learn_one_of_each(RealTimeEngine& engine) {
    // None of these entries is one that learning_held asks about, so a write made here cannot hide
    // the loss of a seeded entry.
    const std::vector<std::function<void()>> writes = {
        [&] { engine.learned->observe("sérieu", "sérieux", 1.0, 5); },
        [&] { engine.completions->observe("bonjo", "bonjour", 1.0, 6); },
        [&] { engine.span_rewrites->observe("d ici", "d'ici", 1.0, 7); },
        [&] { engine.lexicon->observe_entity("Quimperlé"); }};
    for (const auto& write : writes) {
        // Each write has its own try, so a store that fails does not keep the later ones from
        // being written.
        try {
            write();
        } catch (const std::exception&) {
        }
    }
}

TEST(RealTimeEngineLearningFiles, ADamagedFileKeepsACopyAndIsReported) {
    const fs::path seeded = fixture_temp_folder();
    seed_learning_folder(seeded);
    const std::vector<std::string> files = {"learned_corrections.json", "learned_corrections.journal.jsonl",
                                            "learned_completions.json", "learned_span_rewrites.json",
                                            "quoted_entities.json"};
    struct Damage {
        const char* name;
        std::function<std::string(const std::string&)> bytes;  // nullptr: a folder in the file's place
    };
    // The garbage starts with a zero byte and is therefore built with an explicit length; without
    // it the string would end at once and repeat the "empty" case. The "wrong shape" is valid
    // JSON, but a bare number.
    const std::vector<Damage> damages = {
        {"truncated", [](const std::string& text) { return text.substr(0, text.size() / 2); }},
        {"garbage", [](const std::string&) { return std::string("\x00\xff garbage \x01\n", 14); }},
        {"empty", [](const std::string&) { return std::string(); }},
        {"wrong shape", [](const std::string&) { return std::string("42\n"); }},
        {"folder", nullptr},
    };
    for (const std::string& file : files) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(file + ", " + damage.name);
            const fs::path folder = fixture_temp_folder();
            // Every pair of file and damage gets its own copy of the seeded folder, 25 cases in
            // all, because the engine changes the folder it works in.
            fs::copy(seeded, folder, fs::copy_options::recursive);
            const fs::path path = folder / file;
            const std::string damaged = damage.bytes ? damage.bytes(read_test_file(path)) : std::string();
            if (damage.bytes) {
                write_test_file(path, damaged);
            } else {
                fs::remove(path);
                fs::create_directory(path);
                write_test_file(path / "inside", "kept");
            }
            const bool journal = file == "learned_corrections.journal.jsonl";
            // A journal cut short is a torn append, and an empty one holds nothing: neither is damage.
            const bool no_damage = journal && (damage.name == std::string("truncated") ||
                                               damage.name == std::string("empty"));

            RealTimeEngine engine({.config = fixture_config(folder), .lexicon = fixture_lexicon(folder)});
            // Learning goes on before anything is checked, so the damaged content also has to
            // survive the writes that follow the loading.
            learn_one_of_each(engine);
            const std::vector<LearningFileProblem> problems = engine.learning_file_problems();
            const auto about_file = std::find_if(problems.begin(), problems.end(),
                                                 [&](const LearningFileProblem& p) { return p.file == path; });
            if (no_damage) {
                // The message is built only when the check fails, and then the list has at least
                // one entry for front() to return.
                EXPECT_TRUE(problems.empty()) << learning_file_problem_text(problems.front());
                continue;
            }
            ASSERT_NE(about_file, problems.end());
            // The file was both loaded and written to, yet it may appear only once in the report.
            EXPECT_EQ(std::count_if(problems.begin(), problems.end(),
                                    [&](const LearningFileProblem& p) { return p.file == path; }),
                      1);
            // The damaged content lies in the copy, or stays where it was, untouched.
            const fs::path kept = about_file->kind == LearningFileProblem::Kind::set_aside ? about_file->copy : path;
            if (damage.bytes) {
                EXPECT_EQ(about_file->kind, LearningFileProblem::Kind::set_aside);
                EXPECT_EQ(read_test_file(kept), damaged);
                EXPECT_EQ(kept.filename().string().rfind(file + ".damaged-", 0), 0u) << kept;
            } else {
                EXPECT_EQ(read_test_file(kept / "inside"), "kept");
            }
            // Everything else that was readable is still held, or kept in a copy: the journal of a damaged
            // snapshot is not replayed over nothing, but set aside whole.
            std::map<std::string, bool> held = learning_held(engine);
            for (const auto& [other, is_held] : held) {
                const bool damaged_one = other == file || (other == "learned_corrections.journal.jsonl" &&
                                                           file == "learned_corrections.json");
                // Damage to the completions, for instance, leaves the other four entries held.
                // Damage to the snapshot costs two, its own pair and the one in the journal.
                EXPECT_EQ(is_held, !damaged_one) << other;
            }
            if (file == "learned_corrections.json") {
                const fs::path journal_path = folder / "learned_corrections.journal.jsonl";
                const auto journal_copy = std::find_if(problems.begin(), problems.end(), [&](const auto& p) {
                    return p.file == journal_path && p.kind == LearningFileProblem::Kind::set_aside;
                });
                ASSERT_NE(journal_copy, problems.end());
                // The copy has to equal the seeded journal byte for byte, so the pair that is no
                // longer held in memory is still on disk.
                EXPECT_EQ(read_test_file(journal_copy->copy), read_test_file(seeded / journal_path.filename()));
            }
        }
    }
}

TEST(RealTimeEngineLearningFiles, EveryFailedWriteIsReportedOncePerFile) {
    const fs::path folder = fixture_temp_folder();
    seed_learning_folder(folder);
    RealTimeEngine engine({.config = fixture_config(folder), .lexicon = fixture_lexicon(folder)});
    // The seeded files load without a problem, so whatever is reported later comes from the
    // writes. This is why the folders are put in place only after the engine is built.
    EXPECT_EQ(engine.learning_file_problem_count(), 0u);
    // A folder in the place of every learning file, which no write can replace (not even root's).
    for (const char* file : {"learned_corrections.json", "learned_corrections.journal.jsonl",
                             "learned_completions.json", "learned_span_rewrites.json", "quoted_entities.json"}) {
        fs::remove(folder / file);
        fs::create_directory(folder / file);
    }
    // Two rounds make the same writes fail twice, which would show up as double entries if
    // failures were not gathered by file.
    for (int round = 0; round < 2; ++round) learn_one_of_each(engine);
    // Observations go to the journal, so it takes a checkpoint to make the snapshot's own write
    // fail. Unlike learn_one_of_each, this call lets the exception be seen.
    EXPECT_THROW(engine.learned->checkpoint(), std::system_error);

    std::vector<std::string> reported;
    for (const LearningFileProblem& problem : engine.learning_file_problems()) {
        EXPECT_NE(problem.kind, LearningFileProblem::Kind::set_aside) << learning_file_problem_text(problem);
        reported.push_back(problem.file.filename().string());
    }
    // Sorted because the order of the reports is not what is tested. Comparing the whole list then
    // also rules out a file reported twice or not at all.
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string>{"learned_completions.json", "learned_corrections.journal.jsonl",
                                                  "learned_corrections.json", "learned_span_rewrites.json",
                                                  "quoted_entities.json"}));
}

TEST(RealTimeEngineMaintenance, ToxicPairsArePrunedThroughTheGuard) {
    auto engine = engine_in(fixture_temp_folder());
    // Swapping "faut" and "faux" is a grammar confusion, never a typo.
    engine->learned->observe("faut", "faux", 1.0, 1);
    engine->learned->observe("pourqoi", "pourquoi", 1.0, 2);
    EXPECT_EQ(engine->toxic_pair_count(), 1);
    const std::vector<ToxicPair> toxic = engine->collect_toxic_pairs();
    ASSERT_EQ(toxic.size(), 1u);
    EXPECT_EQ(toxic[0].typed, "faut");
    EXPECT_EQ(toxic[0].reason, "grammar_confusion");
    // A single toxic pair is enough to ask for the deep prune.
    EXPECT_TRUE(engine->needs_deep_prune());

    const Json result = engine->prune_toxic_pairs();
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["removed"], 1);
    EXPECT_EQ(result["remaining"], 0);
    EXPECT_EQ(engine->toxic_pair_count(), 0);
    EXPECT_TRUE(engine->learned->exact_pair_active("pourqoi", "pourquoi"));

    // A second pass finds nothing left to remove and says so with changed set to false.
    const Json again = engine->prune_learning_fast();
    EXPECT_EQ(again["changed"], false);
    EXPECT_EQ(again["entities_removed"], 0);
    EXPECT_EQ(again["removed_total"], 0);
}

TEST(RealTimeEngineMaintenance, TheFastPruneCountsEveryRemoval) {
    auto engine = engine_in(fixture_temp_folder());
    // Grammar confusions, most of them toxic.
    const std::vector<std::pair<std::string, std::string>> confusions = {
        {"faut", "faux"}, {"faux", "faut"}, {"ces", "ses"}, {"ses", "ces"}, {"ont", "on"}, {"on", "ont"},
        {"sont", "son"}, {"son", "sont"}, {"et", "est"}, {"est", "et"}, {"ou", "où"}, {"où", "ou"},
        {"a", "à"}, {"à", "a"}, {"la", "là"}, {"là", "la"}, {"ce", "se"}, {"se", "ce"}, {"mes", "mais"},
        {"mais", "mes"}, {"peu", "peut"}, {"peut", "peu"}, {"quand", "quant"}, {"quant", "quand"},
        {"leur", "leurs"}, {"leurs", "leur"}, {"dans", "d'en"}, {"sans", "s'en"}};
    std::int64_t at = 1;
    for (const auto& [typed, corrected] : confusions) engine->learned->observe(typed, corrected, 1.0, at++);
    // Without at least one toxic pair the counts below would prove nothing.
    ASSERT_GT(engine->toxic_pair_count(), 0);
    const std::int64_t pairs_before = engine->learned->total_pairs();
    const Json result = engine->prune_learning_fast();
    // Toxic and superseded pairs both go; the total is what left the store, the details a capped list of it.
    const std::int64_t removed = pairs_before - engine->learned->total_pairs();
    // The expected number is measured on the store, not written down, so the test does not depend
    // on which of the confusions the guard finds toxic.
    EXPECT_GT(removed, 0);
    EXPECT_EQ(result["removed_total"], removed);
    // The list above has 28 pairs, more than the 24 details allowed. If 26 were removed,
    // removed_total would be 26 and the details would stop at 24.
    EXPECT_EQ(static_cast<std::int64_t>(result["removed_details"].size()), std::min<std::int64_t>(removed, 24));
    EXPECT_EQ(engine->toxic_pair_count(), 0);
}

TEST(RealTimeEngineMaintenance, StorageStatsAreTheStoresOwn) {
    auto engine = engine_in(fixture_temp_folder());
    engine->learned->observe("pourqoi", "pourquoi", 1.0, 1);
    EXPECT_EQ(engine->learning_storage_stats(), to_json(engine->learned->storage_stats()));
    // The comparison above would also hold for two empty results; this shows that the pair was
    // counted.
    EXPECT_EQ(engine->learning_storage_stats()["pair_count"], 1);
}

}  // namespace
}  // namespace morlisse
