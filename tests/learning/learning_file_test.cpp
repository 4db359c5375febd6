/*
 * Checks how learning files are loaded, how single record fields are read, and what becomes of a
 * file whose content cannot be used. Helper functions are tested on their own first. Then
 * LearnedCompletionStore and LearningFile are run against real files, and each outcome is judged
 * by the load report, by the bytes left on disk and by the remembered modification time. Each test
 * that touches the disk makes its own DataDirSandbox, so the tests share no files.
 */
#include "morlisse/learning/learning_file.hpp"

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morlisse/learning/learned_completions.hpp"
#include "support/data_dir_sandbox.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::DataDirSandbox;
using test_support::read_test_file;
using test_support::write_test_file;

// Pins the local time zone for a test and puts the previous one back.
class ScopedTimeZone {
public:
    // The old value is copied into a string before setenv runs, because the pointer getenv returns
    // may no longer be valid after the variable changes.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* previous = std::getenv("TZ")) previous_ = previous;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A variable that was unset before is removed again, not set to an empty string, and tzset
    // then makes the C library take up the restored zone.
    ~ScopedTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> previous_;
};

TEST(LearningFileTest, DamagedFilesAreSetAsideUnderTimeStampedNames) {
    ScopedTimeZone utc("UTC");
    EXPECT_EQ(damaged_file_suffix(1797397920999), ".damaged-20261216T051200");
    // Milliseconds are rounded down to the second: -1 falls in second -1, just before 1970.
    // Dropping the fraction towards zero would give 19700101T000000.
    EXPECT_EQ(damaged_file_suffix(-1), ".damaged-19691231T235959");

    DataDirSandbox sandbox;
    const fs::path file = sandbox.root() / "learned_completions.json";
    const std::vector<std::string> expected = {
        "learned_completions.json.damaged-20261216T051200",
        "learned_completions.json.damaged-20261216T051200-2",
        "learned_completions.json.damaged-20261216T051200-3",
    };
    // Every pass uses the same instant, so the names collide and the later ones get -2 and -3. The
    // differing bytes show that no earlier copy is replaced.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        write_test_file(file, "bytes " + std::to_string(i));
        const fs::path aside = set_aside_damaged_file(file, 1797397920000);
        EXPECT_EQ(aside.filename(), expected[i]);
        EXPECT_EQ(read_test_file(aside), "bytes " + std::to_string(i));
        EXPECT_FALSE(fs::exists(file));
    }
    // The last pass moved the file away, so there is nothing left to move, and that is an error.
    EXPECT_THROW(set_aside_damaged_file(file, 1797397920000), fs::filesystem_error);
}

TEST(LearningFileTest, RecordFieldsReadLeniently) {
    // The value of "u" is 2^64 - 1, too large for a signed 64-bit integer, and NaN is accepted by
    // the parser although standard JSON has no such literal.
    const Json record = parse_json(R"({"t": "x", "e": "", "n": 3, "u": 18446744073709551615, "f": -12.9,
                                       "big": 1e300, "s": "4", "z": null, "b": true, "nan": NaN})");
    EXPECT_EQ(learning_record_text(record, "t"), "x");
    for (const char* key : {"e", "n", "z", "missing"}) EXPECT_EQ(learning_record_text(record, key), std::nullopt);

    struct Case {
        const char* key;
        double real;
        std::int64_t ms;
    };
    // Milliseconds drop the fraction towards zero (-12.9 gives -12) and stop at INT64_MAX when the
    // number is too large. Strings, even "4", booleans, null, NaN and missing keys all read as 0.
    const std::vector<Case> cases = {
        {"n", 3.0, 3},
        {"u", 18446744073709551615.0, INT64_MAX},
        {"f", -12.9, -12},
        {"big", 1e300, INT64_MAX},
        {"s", 0.0, 0},
        {"z", 0.0, 0},
        {"b", 0.0, 0},
        {"nan", 0.0, 0},
        {"missing", 0.0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(learning_record_real(record, c.key), c.real) << c.key;
        EXPECT_EQ(learning_record_ms(record, c.key), c.ms) << c.key;
    }
    EXPECT_EQ(learning_record_real(Json::array(), "n"), 0.0);
}

TEST(LearningFileTest, ADamagedFileThatCannotMoveIsNeverWrittenOver) {
    DataDirSandbox sandbox;
    // A name so long that no ".damaged-..." name fits beside it (though a temporary name of the atomic write
    // does): the move fails, as it would in a read-only folder.
    std::string name(231, 'c');
    // The name is now 236 bytes. The 24 bytes of a ".damaged-" suffix with its time stamp bring it
    // to 260, over the usual limit of 255 bytes for a file name.
    name += ".json";
    const fs::path file = sandbox.root() / name;
    const std::string damaged = "{\"bonj\": {\"bonjour\": ";
    write_test_file(file, damaged);

    LearnedCompletionStore store(file.string());
    const LearningFileLoad report = store.last_load();
    EXPECT_EQ(report.state, LearningFileState::damaged);
    EXPECT_TRUE(report.set_aside_path.empty());
    EXPECT_NE(report.problem.find("impossible de le mettre de côté"), std::string::npos) << report.problem;
    // The store remembers the time of the damaged file, so the file counts as already seen until
    // that time changes.
    EXPECT_EQ(store.mtime_ns(), file_mtime_ns(file));
    EXPECT_FALSE(store.maybe_reload());  // the damaged file is not read again and again

    EXPECT_THROW(store.observe("bonj", "bonjour", 1.0, 1), fs::filesystem_error);
    EXPECT_EQ(read_test_file(file), damaged);
    EXPECT_EQ(store.candidates_for("bonj"), std::vector<std::string>{"bonjour"});  // kept in memory

    // Once the user repairs the file, it is read again.
    write_test_file(file, R"({"salu": {"salut": {"count": 1.0}}})");
    // The time is pushed 10 seconds ahead so that the change shows even where file times are
    // coarse and both writes would get the same one.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(10));
    EXPECT_TRUE(store.maybe_reload());
    EXPECT_EQ(store.last_load().state, LearningFileState::loaded);
    store.observe("bonj", "bonjour", 1.0, 2);
    // A second store reads the file afresh, which proves that the new entry was saved beside the
    // repaired one.
    EXPECT_EQ(LearnedCompletionStore(file.string()).entries().size(), 2u);
}

TEST(LearningFileTest, ContentThatCannotBeTakenInChangesNothingAndIsMovedAside) {
    DataDirSandbox sandbox;
    const fs::path path = sandbox.root() / "learned_completions.json";
    const std::string content = R"({"bonj": {}})";
    write_test_file(path, content);

    for (const bool keep : {true, false}) {
        write_test_file(path, content);
        LearningFile file(path);
        bool emptied = false;
        // The content is valid JSON, but the callback that takes it in throws. The load reports
        // this as a failure instead of letting the exception out, and calls the emptying callback
        // only when keep is false.
        const LearningFileLoad report = file.load(
            {}, [](const Json&) -> void { throw std::runtime_error("out of room"); }, [&] { emptied = true; }, keep);
        EXPECT_EQ(report.state, LearningFileState::failed);
        EXPECT_NE(report.problem.find("out of room"), std::string::npos);
        EXPECT_EQ(emptied, !keep);
        EXPECT_EQ(read_test_file(report.set_aside_path), content);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(file.remembered_mtime_ns(), 0);
        fs::remove(report.set_aside_path);
    }
}

TEST(LearningFileTest, StateNames) {
    EXPECT_EQ(learning_file_state_name(LearningFileState::loaded), "loaded");
    EXPECT_EQ(learning_file_state_name(LearningFileState::missing), "missing");
    EXPECT_EQ(learning_file_state_name(LearningFileState::unreadable), "unreadable");
    EXPECT_EQ(learning_file_state_name(LearningFileState::damaged), "damaged");
    EXPECT_EQ(learning_file_state_name(LearningFileState::failed), "failed");
}

}  // namespace
}  // namespace morlisse
