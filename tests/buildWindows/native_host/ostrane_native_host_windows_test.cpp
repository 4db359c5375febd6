/*
 * Checks the host's two gates, who may start it and how its command line is parsed, and then both
 * message paths it serves: length-prefixed frames on the browser side and newline-ended JSON lines
 * on the editor side. Inputs are byte strings built in memory, so no process or pipe is involved.
 * Frames reach the reader through a scripted byte source, and results are compared as compact JSON
 * or as the exact text of the refusal. Both forms of frame reading are covered, the one that pulls
 * from a source and the one that consumes a growing buffer.
 */
#include "buildWindows/native_host/ostrane_native_host_windows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/native_host_process.hpp"

namespace ostrane::native_host {
namespace {

using morlisse::test_support::NativeHostProcess;

// Standard input as a test scripts it: bytes handed out a few at a time, counting what was taken.
class MemorySource final : public ByteSource {
public:
    // The small default piece forces short reads: a four-byte header arrives as 3 bytes and then
    // 1, so a reader that trusts a single call to fill its buffer fails here.
    explicit MemorySource(std::string bytes, std::size_t piece = 3) : bytes_(std::move(bytes)), piece_(piece) {}
    std::size_t read_some(char* data, std::size_t size) override {
        // Once all bytes are taken the third bound is 0, so the call returns 0 and the reader sees
        // the end of input.
        std::size_t n = std::min({size, piece_, bytes_.size() - taken_});
        bytes_.copy(data, n, taken_);
        taken_ += n;
        return n;
    }
    // Lets a test tell how far the reader went before it refused.
    std::size_t taken() const { return taken_; }

private:
    std::string bytes_;
    std::size_t piece_;
    std::size_t taken_ = 0;
};

std::string frame(std::string_view payload) { return NativeHostProcess::frame(payload); }

// Builds the length prefix alone, low byte first, so that a test can announce a size that does not
// match what follows. For 131073, which is 0x20001, the bytes are 01 00 02 00.
std::string header(std::uint32_t length) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return bytes;
}

// The refusal of reading one message from these bytes, or its compact re-encoding.
std::string read_outcome(const std::string& bytes) {
    MemorySource source(bytes);
    try {
        // An empty optional stands for input that ends before a frame begins, which is a normal
        // end. Input that stops inside a frame throws instead, and any exception of another type
        // escapes and fails the test.
        std::optional<Json> message = read_native_message(source);
        return message ? morlisse::dump_json_compact(*message) : "(end)";
    } catch (const NativeHostProtocolError& error) {
        return error.what();
    }
}

// The presence of an extension id selects the Firefox rules; without one the first argument is
// judged as a Chromium origin.
TEST(NativeHostCaller, OnlyTheExtensionMayStartTheHost) {
    struct Case {
        std::optional<std::string> caller;
        std::optional<std::string> extension_id;
        const char* refusal;  // nullptr: accepted
    };
    const std::string origin(ALLOWED_EXTENSION_ORIGIN);
    const std::string firefox(ALLOWED_FIREFOX_EXTENSION_ID);
    // A missing argument and an empty one differ: with no extension id, nullopt is accepted while
    // "" is refused as an origin. With an id, the manifest argument has to be non-empty, but its
    // content does not matter.
    const Case cases[] = {
        {std::nullopt, std::nullopt, nullptr},  // no argument at all: a Chromium caller
        {origin, std::nullopt, nullptr},
        {"chrome-extension://kdnbhgacplefmaojdibnkhcgepalofmj", std::nullopt, "origine Chromium non autorisée"},
        {"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/", std::nullopt, "origine Chromium non autorisée"},
        {"", std::nullopt, "origine Chromium non autorisée"},
        {"/home/u/.mozilla/native-messaging-hosts/com.ostrane.projection.json", firefox, nullptr},
        {"n'importe quoi", firefox, nullptr},  // the manifest's path is neither opened nor compared
        {"", firefox, "manifeste Firefox absent"},
        {"/manifest.json", "autre@exemple.org", "extension Firefox non autorisée"},
        {origin, "autre@exemple.org", "extension Firefox non autorisée"},
    };
    for (const Case& c : cases) {
        try {
            validate_native_caller(c.caller, c.extension_id);
            EXPECT_EQ(c.refusal, nullptr) << c.caller.value_or("(none)");
        } catch (const NativeHostProtocolError& error) {
            EXPECT_STREQ(error.what(), c.refusal ? c.refusal : "(accepted)") << c.caller.value_or("(none)");
        }
    }
}

TEST(NativeHostCommandLine, TakesTwoPositionalsAndTwoOptions) {
    // Options may stand between or after positionals and take their value either as the next
    // argument or after an equals sign. The window handle stays text, so "42" is not converted.
    CommandLine line = parse_command_line({"chrome-extension://x/", "--parent-window", "42", "--descriptor=/tmp/d.json"});
    EXPECT_EQ(line.origin_or_manifest, "chrome-extension://x/");
    EXPECT_EQ(line.extension_id, std::nullopt);
    EXPECT_EQ(line.parent_window, "42");
    EXPECT_EQ(line.descriptor, std::filesystem::path("/tmp/d.json"));
    line = parse_command_line({"--descriptor", "d.json", "/m.json", "id@x"});
    EXPECT_EQ(line.origin_or_manifest, "/m.json");
    EXPECT_EQ(line.extension_id, "id@x");
    EXPECT_EQ(line.descriptor, std::filesystem::path("d.json"));
    EXPECT_EQ(parse_command_line({}).origin_or_manifest, std::nullopt);

    // The last entry shows that an option is not swallowed as the value of the one before it:
    // "--descriptor" followed by "--parent-window" still lacks its value.
    const std::vector<std::vector<std::string>> refused = {
        {"--help"}, {"-x"}, {"a", "b", "c"}, {"--descriptor"}, {"--parent-window"}, {"--descriptor", "--parent-window", "1"},
    };
    for (const auto& arguments : refused) EXPECT_THROW(parse_command_line(arguments), UsageError) << arguments[0];
}

TEST(NativeHostFrames, EachFrameIsReadOrRefusedAsItsBytesSay) {
    const std::string ok = R"({"version":1,"type":"cancel","session_id":"s"})";
    // The fixed text around the filler is 40 bytes before and 2 after, hence the 42 taken off to
    // land exactly on the limit. Changing the prefix means changing that number, and the assertion
    // below catches a mismatch.
    const std::string big_payload = R"({"version":1,"type":"send_ack","error":")" +
                                    std::string(morlisse::MAX_BRIDGE_MESSAGE_BYTES - 42, 'x') + R"("})";
    ASSERT_EQ(big_payload.size(), morlisse::MAX_BRIDGE_MESSAGE_BYTES);
    struct Case {
        std::string bytes;
        std::string outcome;
    };
    // The refusals follow the stages of reading: size, then completeness, then JSON, then object,
    // version and type. The version is compared by value, so 1.0 and true pass as 1 and are
    // re-encoded as they came, while the string "1" does not. Types that travel towards the
    // browser, such as bridge_ready, are refused in this direction.
    const Case cases[] = {
        {"", "(end)"},
        {frame(ok), ok},
        {frame(big_payload), big_payload},
        {header(0), "taille Native Messaging invalide"},
        {header(131073) + "{", "taille Native Messaging invalide"},
        {header(0xFFFFFFFF), "taille Native Messaging invalide"},
        {header(10).substr(0, 2), "trame Native Messaging tronquée"},
        {header(10) + "{\"a\"", "trame Native Messaging tronquée"},
        {frame("\xff\xfe"), "message JSON invalide"},
        {frame("\xEF\xBB\xBF" + ok), "message JSON invalide"},
        {frame("{\"version\":1,"), "message JSON invalide"},
        {frame("[1]"), "le message doit être un objet JSON"},
        {frame(R"({"version":2,"type":"cancel"})"), "version de protocole incompatible"},
        {frame(R"({"version":"1","type":"cancel"})"), "version de protocole incompatible"},
        {frame(R"({"type":"cancel"})"), "version de protocole incompatible"},
        {frame(R"({"version":1.0,"type":"cancel"})"), R"({"version":1.0,"type":"cancel"})"},
        {frame(R"({"version":true,"type":"cancel"})"), R"({"version":true,"type":"cancel"})"},
        {frame(R"({"version":1,"type":"send_text"})"), "type de message interdit"},
        {frame(R"({"version":1,"type":"bridge_ready"})"), "type de message interdit"},
        {frame(R"({"version":1,"type":1})"), "type de message interdit"},
        {frame(R"({"version":1})"), "type de message interdit"},
        // Blanks go, escaped letters come back raw, members keep their order.
        {frame("{ \"type\" : \"send_ack\", \"error\": \"\\u00e9t\\u00e9\", \"version\" : 1 }"),
         R"({"type":"send_ack","error":"été","version":1})"},
    };
    // The failure message is cut to 60 bytes because one case carries a payload of the maximum
    // size.
    for (const Case& c : cases) EXPECT_EQ(read_outcome(c.bytes), c.outcome) << c.bytes.substr(0, 60);

    // A length out of bounds is refused before any byte of the payload is read.
    MemorySource source(header(131073) + std::string(10, 'x'));
    EXPECT_THROW(read_native_message(source), NativeHostProtocolError);
    // Ten payload bytes were on offer, yet the count stops at the header.
    EXPECT_EQ(source.taken(), NATIVE_HEADER_SIZE);
}

TEST(NativeHostFrames, WritingAnnouncesTheBridgeInExactlyThirtyNineBytes) {
    const std::string bytes = encode_native_message(morlisse::bridge_ready_message());
    // The explicit length 4 keeps the three zero bytes, at which a plain C string would stop. 0x23
    // is 35, the size of the JSON text, and 4 + 35 gives the 39 bytes.
    EXPECT_EQ(bytes, std::string("\x23\x00\x00\x00", 4) + R"({"version":1,"type":"bridge_ready"})");
    EXPECT_EQ(bytes.size(), 39u);
    // Both sets pass towards the browser; anything else, or too long a message, does not.
    EXPECT_NO_THROW(encode_native_message(Json::parse(R"({"version":1,"type":"send_ack"})")));
    EXPECT_THROW(encode_native_message(Json::parse(R"({"version":1,"type":"ping"})")), NativeHostProtocolError);
    Json huge = Json::parse(R"({"version":1,"type":"send_text"})");
    // The text alone fills the limit, so the surrounding JSON pushes the message over it. The type
    // is a permitted one, which leaves size as the reason for refusal.
    huge["text"] = std::string(morlisse::MAX_BRIDGE_MESSAGE_BYTES, 'a');
    try {
        encode_native_message(huge);
        ADD_FAILURE() << "a message beyond the limit was framed";
    } catch (const NativeHostProtocolError& error) {
        EXPECT_STREQ(error.what(), "message trop volumineux");
    }
}

TEST(NativeHostFrames, TheBufferFormTakesCompleteFramesAndLeavesTheRest) {
    const std::string a = R"({"version":1,"type":"cancel","session_id":"a"})";
    const std::string b = R"({"version":1,"type":"target_lost","session_id":"b"})";
    // Ten bytes of the second frame are its whole header and six bytes of payload, so its length
    // is known but its content is not yet complete.
    std::string buffer = frame(a) + frame(b).substr(0, 10);
    // The buffer is changed in place: decoded frames are removed from its front and the unfinished
    // tail stays for the next call.
    std::vector<Json> messages = decode_native_frames(buffer);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["session_id"], "a");
    EXPECT_EQ(buffer, frame(b).substr(0, 10));
    buffer += frame(b).substr(10);
    messages = decode_native_frames(buffer);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["session_id"], "b");
    EXPECT_TRUE(buffer.empty());
    // A bad length is refused as soon as the header is there.
    buffer = header(131073);
    EXPECT_THROW(decode_native_frames(buffer), NativeHostProtocolError);
}

TEST(NativeHostLines, EditorLinesAreDecodedTogetherAndBrowserMessagesBecomeCompactLines) {
    auto decode = [](std::string bytes) -> std::string {
        // With this flag false, the length limit bears on the unfinished tail and not on lines
        // that have already received their newline.
        morlisse::BridgeLineReader reader(/*measure_complete_lines=*/false);
        reader.append(bytes);
        try {
            std::string all;
            // Decoding finishes before the loop starts, so a refusal anywhere in the batch leaves
            // nothing appended.
            for (const Json& message : decode_socket_lines(reader)) all += morlisse::dump_json_compact(message) + ";";
            return all;
        } catch (const NativeHostProtocolError& error) {
            return error.what();
        }
    };
    const std::string send = R"({"version":1,"type":"send_text","session_id":"s","seq":1,"text":"t"})";
    const std::string select = R"({"version":1,"type":"select_target","session_id":"s"})";
    // The blank line is skipped, and the tail without a newline is neither decoded nor reported as
    // an error.
    EXPECT_EQ(decode(send + "\n\n" + select + "\n" + "{\"version\""), send + ";" + select + ";");
    EXPECT_EQ(decode(R"({"version":1,"type":"target_armed"})" "\n"), "type de message interdit");
    // Two valid lines and a bad third: none of them is given out.
    EXPECT_EQ(decode(send + "\n" + select + "\n" + "[]\n"), "le message doit être un objet JSON");
    // No newline arrives here, so the bytes count as a pending line: exactly the limit is still
    // tolerated, one byte more is refused.
    EXPECT_EQ(decode(std::string(morlisse::MAX_BRIDGE_MESSAGE_BYTES, ' ')), "");
    EXPECT_EQ(decode(std::string(morlisse::MAX_BRIDGE_MESSAGE_BYTES + 1, ' ')), "message socket trop volumineux");
    // A complete line is judged by its content alone, whatever its length.
    Json long_send = Json::parse(send);
    long_send["text"] = std::string(morlisse::MAX_BRIDGE_MESSAGE_BYTES, 'a');
    // Just the size refusal is ruled out; this check leaves open what the decoder makes of such a
    // long text.
    EXPECT_NE(decode(morlisse::dump_json_compact(long_send) + "\n"), "message socket trop volumineux");

    EXPECT_EQ(encode_bridge_line(Json::parse(R"({ "version": 1, "type": "cancel", "session_id": "\u00e9" })")),
              "{\"version\":1,\"type\":\"cancel\",\"session_id\":\"é\"}\n");
    // The same select_target message is accepted when it comes from the editor; lines written to
    // the editor carry the browser's types, such as cancel.
    EXPECT_THROW(encode_bridge_line(Json::parse(select)), NativeHostProtocolError);
}

}  // namespace
}  // namespace ostrane::native_host
