/*
 * Covers the input trace, a bounded log of key events that can be dumped to a file for diagnosis.
 * Values are formatted as short JSON on one line, joined into lines with time and event name, and
 * kept in a ring while tracing is on. A dump writes a header describing the editor state, followed
 * by the ring's lines, and answers with a status text in both success and failure. Lengths are
 * counted in characters rather than bytes throughout, so accented text is never cut inside a
 * character.
 */
#include "buildWindows/editor/core/input_trace.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/utf8.hpp"

namespace ostrane {
namespace {

using morlisse::Json;
namespace fs = std::filesystem;

TEST(InputTraceTest, ValuesAreOneLineAndCutAt96Characters) {
    // Line breaks and quotes come out escaped, which keeps each event on a single line of the
    // dump.
    EXPECT_EQ(trace_value("a\"b\nc"), R"("a\"b\nc")");
    EXPECT_EQ(trace_value(12), "12");
    EXPECT_EQ(trace_value(0.25), "0.25");
    EXPECT_EQ(trace_value(true), "true");
    EXPECT_EQ(trace_value(nullptr), "null");
    // A form of exactly 96 characters is whole; 100 characters become the first 93 and "...".
    const std::string exact(94, 'e');
    std::string exact_form = "\"";
    exact_form.append(exact).append("\"");
    EXPECT_EQ(trace_value(exact), exact_form);
    std::string long_text(97, 'l');
    long_text += "é";  // form: 100 characters
    std::string cut_form = "\"";
    // The cut applies to the quoted form, so the 93 characters kept are the opening quote and 92
    // letters. With the three dots that makes 96 again, and the closing quote is lost.
    cut_form.append(92, 'l').append("...");
    EXPECT_EQ(trace_value(long_text), cut_form);
    // Characters, not bytes.
    std::string accents;
    for (int i = 0; i < 100; ++i) accents += "é";
    std::string kept = "\"";
    for (int i = 0; i < 92; ++i) kept += "é";
    EXPECT_EQ(trace_value(accents), kept + "...");
}

TEST(InputTraceTest, LinesCarryTimeEventAndFieldsInOrder) {
    const Json fields = {{"char", " "}, {"cursor", 12}, {"raw_active", "bonj"}};
    EXPECT_EQ(trace_line(1700000000123, "composition_delimiter", fields),
              R"(ts=1700000000.123 event=composition_delimiter char=" " cursor=12 raw_active="bonj")");
    // Milliseconds become seconds with three padded decimals, so 5007 gives 5.007. With no fields,
    // the line ends right after the event name.
    EXPECT_EQ(trace_line(5007, "undo_latency", Json::object()), "ts=5.007 event=undo_latency");
}

TEST(InputTraceTest, RingKeepsTheLast220AndTheDumpListsThemOldestFirst) {
    InputTrace off(false);
    // A trace that is switched off drops the event at once and does not keep it for later.
    off.record(1000, "key_decode", Json::object());
    EXPECT_TRUE(off.lines().empty());

    InputTrace trace(true);
    // One more than the ring holds, so "e1" is pushed out and "e2" becomes the oldest.
    for (int i = 1; i <= 221; ++i) trace.record(1000, "e" + std::to_string(i), Json::object());
    ASSERT_EQ(trace.lines().size(), 220u);
    EXPECT_EQ(trace.lines().front(), "ts=1.000 event=e2");

    InputTraceSnapshot snapshot{.reason = "window_hotkey",
                                .cursor = 7,
                                .edit_mode = true,
                                .pending_dead_key = std::nullopt,
                                .raw_active = "bonj",
                                .raw_preview_active = "",
                                .display_active = "bonj",
                                .text_tail = "salut\nbonj"};
    const std::string text = input_trace_file_text(snapshot, trace.lines());
    // The header ends with an empty line. A missing dead key prints as null, and the line break
    // inside the text tail is escaped, so it does not split the header.
    const std::string header =
        "reason=window_hotkey\ncursor=7\nedit_mode=True\npending_dead_key=null\nraw_active=\"bonj\"\n"
        "raw_preview_active=\"\"\ndisplay_active=\"bonj\"\ntext_tail=\"salut\\nbonj\"\n\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    EXPECT_EQ(text.substr(header.size(), 18), "ts=1.000 event=e2\n");
    // Eight header fields and the empty line give 9 line breaks, then one for each of the 220
    // events.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9 + 220);
}

InputTraceSnapshot snapshot_for(const std::string& reason) {
    InputTraceSnapshot snapshot;
    snapshot.reason = reason;
    return snapshot;
}

TEST(InputTraceTest, DumpWritesTheFileOrReportsTheFailure) {
    // The process id keeps test processes running at the same time out of each other's folder, and
    // the removal clears leftovers from an earlier run.
    const fs::path root = fs::temp_directory_path() / ("ostrane_trace_" + std::to_string(::getpid()));
    fs::remove_all(root);
    InputTrace trace(true);
    trace.record(1000, "key_decode", {{"keyname", "dead_acute"}});
    const fs::path path = root / "runtime" / "ostrane_input_trace.log";
    // The runtime folder does not exist yet, so the dump has to create it. The status names just
    // the file, not its path.
    EXPECT_EQ(dump_input_trace(path, snapshot_for("editor_hotkey"), trace), "debug_input_dump:ostrane_input_trace.log");
    const std::string written = morlisse::read_file_contents(path);
    EXPECT_NE(written.find("reason=editor_hotkey\n"), std::string::npos);
    EXPECT_NE(written.find("event=key_decode keyname=\"dead_acute\"\n"), std::string::npos);
    EXPECT_EQ(trace.lines().size(), 1u);  // a dump keeps the ring

    // The runtime folder's place is taken by a file: the failure is a status reason, not an exception.
    fs::remove_all(root / "runtime");
    // A regular file where the folder should be makes the write fail, without depending on
    // permissions that some users bypass.
    morlisse::write_file_atomic(root / "runtime", "x");
    const std::string failed = dump_input_trace(path, snapshot_for("editor_hotkey"), trace);
    EXPECT_EQ(failed.rfind("debug_input_dump_echec:", 0), 0u) << failed;
    EXPECT_GT(failed.size(), std::string("debug_input_dump_echec:").size());
    fs::remove_all(root);
}

TEST(InputTraceTest, ALineCarriesTheLastEightyCharactersOfAText) {
    const std::string short_text = "le ch\u00e2t";
    EXPECT_EQ(input_trace_tail(short_text), short_text);
    // The UTF-32 overload also returns UTF-8, so both forms can be compared with the same string.
    EXPECT_EQ(input_trace_tail(std::u32string(U"le ch\u00e2t")), short_text);
    std::string long_text = "\u00e9";
    // One accented letter and 80 plain ones make 81 characters in 82 bytes, so a cut by bytes
    // would give a different result from a cut by characters.
    for (int i = 0; i < 80; ++i) long_text += static_cast<char>('a' + i % 26);
    const std::string last_eighty = long_text.substr(2);  // the first character, two bytes, drops out
    EXPECT_EQ(input_trace_tail(long_text), last_eighty);
    EXPECT_EQ(input_trace_tail(morlisse::utf8_decode(long_text)), last_eighty);
}

}  // namespace
}  // namespace ostrane
