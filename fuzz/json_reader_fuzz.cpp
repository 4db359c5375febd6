// Feeds arbitrary bytes to the JSON reader of the system's files. It either refuses them with JsonParseError or
// reads a value that survives a round trip: written compact or indented and read again, it is written the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "morlisse/base/json_io.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    morlisse::Json value;
    try {
        value = morlisse::parse_json(input);
    } catch (const morlisse::JsonParseError&) {
        return 0;
    }
    const std::string compact = morlisse::dump_json_compact(value);
    const std::string indented = morlisse::dump_json_indented(value);
    if (morlisse::dump_json_compact(morlisse::parse_json(compact)) != compact) std::abort();
    if (morlisse::dump_json_indented(morlisse::parse_json(indented)) != indented) std::abort();
    return 0;
}
