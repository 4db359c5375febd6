// The fast scanners of the learned-corrections files against the general JSON reader. The scanners only make the
// usual case fast; whatever they accept, parse_json accepts too and reads to the same raw records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/learning/detail/learned_json_scan.hpp"

namespace {

using namespace morlisse;
using namespace morlisse::learned_detail;

void check_snapshot(std::string_view text) {
    std::vector<RawBucket> scanned;
    std::optional<Json> meta;
    if (!scan_snapshot(text, [&](RawBucket& bucket) { scanned.push_back(bucket); }, meta)) return;
    const Json root = parse_json(text);  // throws (and so fails) where the scanner was wrong to accept
    if (!root.is_object()) std::abort();
    const RawSnapshot read = raw_snapshot_from_json(root);
    if (read.buckets != scanned) std::abort();
    if (read.meta.has_value() != meta.has_value()) std::abort();
    if (meta && dump_json_compact(*meta) != dump_json_compact(*read.meta)) std::abort();
}

void check_journal_line(std::string_view line) {
    RawEntry scanned;
    if (!scan_journal_entry(line, scanned)) return;
    if (!(raw_entry_from_json(parse_json(line)) == scanned)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_snapshot(input);
    if (scan_json_valid(input)) (void)parse_json(input);
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        check_journal_line(input.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
