// LearnedCorrectionStore and its files: load with key repair and journal replay, the journal lines, the
// checkpoint, reload by modification time, the journal summary, storage statistics, and setting damaged files aside.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <unordered_set>

#include "morlisse/base/clock.hpp"
#include "morlisse/base/failure_text.hpp"
#include "morlisse/learning/detail/learned_corrections_detail.hpp"
#include "morlisse/learning/detail/learned_json_scan.hpp"
#include "morlisse/learning/detail/learned_record_fields.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/learning/learning_file.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/learning/span_keys.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

using namespace learned_detail;
namespace fs = std::filesystem;

namespace {

// Learning files are text: the platform's line breaks.
#ifdef _WIN32
constexpr std::string_view LINE_BREAK = "\r\n";
#else
constexpr std::string_view LINE_BREAK = "\n";
#endif

std::string with_platform_line_breaks(std::string text) {
#ifdef _WIN32
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
#else
    return text;
#endif
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path out = path;
    out += std::string(suffix);
    return out;
}

// Lines of a journal text: split on "\n" only (U+2028 and U+2029 stay inside lines), a trailing "\r" dropped, and
// no empty last line after a final line break.
std::vector<std::string_view> journal_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool is_blank(std::string_view line) { return trim_ws(line).empty(); }

std::string text_of(const RawText& text) { return text.is_text ? text.text : std::string(); }

// A text member, or the fallback when it is absent or not a text.
std::string text_or(const RawText& text, std::string_view fallback) {
    return text.is_text ? text.text : std::string(fallback);
}

double real_from(const RawNumber& number) {
    switch (number.kind) {
        case RawNumber::Kind::integer: return static_cast<double>(number.integer);
        case RawNumber::Kind::unsigned_integer: return static_cast<double>(number.unsigned_integer);
        case RawNumber::Kind::real:
            if (std::isfinite(number.real)) return number.real;
            throw std::invalid_argument("nombre non fini");
        default: throw std::invalid_argument("valeur non numérique");
    }
}

std::int64_t whole_from(const RawNumber& number) {
    switch (number.kind) {
        case RawNumber::Kind::integer: return number.integer;
        case RawNumber::Kind::unsigned_integer:
            if (number.unsigned_integer <= static_cast<std::uint64_t>(INT64_MAX)) {
                return static_cast<std::int64_t>(number.unsigned_integer);
            }
            throw std::invalid_argument("nombre entier hors limites");
        case RawNumber::Kind::real:
            // Whole numbers of a file written elsewhere may come as reals: cut toward zero.
            if (std::isfinite(number.real) && number.real < 9.2e18 && number.real > -9.2e18) {
                return static_cast<std::int64_t>(number.real);
            }
            throw std::invalid_argument("nombre entier hors limites");
        default: throw std::invalid_argument("valeur non numérique");
    }
}

// A counter: absent counts 0; null counts 0 when `null_is_zero`; anything else but a number is refused.
double counter(const RawNumber& number, std::string_view name, bool null_is_zero) {
    if (number.kind == RawNumber::Kind::absent) return 0.0;
    if (number.kind == RawNumber::Kind::null) {
        if (null_is_zero) return 0.0;
        throw std::invalid_argument(std::string("compteur absent: ") + std::string(name));
    }
    try {
        return real_from(number);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument(std::string("compteur invalide: ") + std::string(name));
    }
}

std::int64_t whole_counter(const RawNumber& number, std::string_view name, bool null_is_zero) {
    if (number.kind == RawNumber::Kind::absent) return 0;
    if (number.kind == RawNumber::Kind::null) {
        if (null_is_zero) return 0;
        throw std::invalid_argument(std::string("compteur absent: ") + std::string(name));
    }
    try {
        return whole_from(number);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument(std::string("compteur invalide: ") + std::string(name));
    }
}

// A counter read into its member: a real, or a whole number (a time).
void read_counter(const RawNumber& number, std::string_view name, bool null_is_zero, double& member) {
    member = counter(number, name, null_is_zero);
}

void read_counter(const RawNumber& number, std::string_view name, bool null_is_zero, std::int64_t& member) {
    member = whole_counter(number, name, null_is_zero);
}

std::int64_t whole_counter(const Json& object, std::string_view name, bool null_is_zero) {
    return whole_counter(raw_number_of(json_find(object, name)), name, null_is_zero);
}

std::string text_member(const Json& object, std::string_view name) { return text_of(raw_text_of(json_find(object, name))); }

// A journal line as a raw entry: the fast reading, else parse_json's (which throws JsonParseError).
RawEntry read_entry(std::string_view line) {
    RawEntry entry;
    if (scan_journal_entry(line, entry)) return entry;
    return raw_entry_from_json(parse_json(line));
}

std::string line_message(std::string_view prefix, std::size_t line_number) {
    return std::string(prefix) + " " + std::to_string(line_number);
}

// Checkpoints refused because damaged files could not be set aside (a full disk, a read-only folder): an I/O error,
// as every other failure to write the learning files.
[[noreturn]] void throw_checkpoint_blocked(const std::string& why) {
    throw std::system_error(std::make_error_code(std::errc::io_error), why);
}

}  // namespace

// The types that a load's reading hands to the store (named, as the store's own FilesRead holds them).
namespace learned_detail {

// What a replay of the journal found.
struct ReplayOutcome {
    std::int64_t applied = 0;
    bool cut_last_line = false;
    std::int64_t bad_lines = 0;
    std::string first_error;
};

}  // namespace learned_detail

// ---- Journal entries --------------------------------------------------------------------------------------------

Json LearnedCorrectionStore::item_payload(const LearnedCandidate& item) {
    Json out = Json::object();
    json_append_member(out, std::string(RECORD_TEXT_NAMES[0]), item.typed_seq);
    json_append_member(out, std::string(RECORD_TEXT_NAMES[1]), item.corrected_seq);
    for_each_counter(item, [&](std::size_t, const CounterField& field, const auto& value) {
        json_append_member(out, std::string(field.name), value);
    });
    return out;
}

namespace {

LearnedCandidate item_from_raw(const RawRecord& raw, std::string_view typed_key, std::string_view corrected_key) {
    LearnedCandidate item;
    item.typed_seq = stored_surface(text_or(raw.text(RecordText::typed_seq), typed_key), std::string(typed_key));
    item.corrected_seq = learned_surface(text_or(raw.text(RecordText::corrected_seq), corrected_key));
    if (item.corrected_seq.empty()) item.corrected_seq = std::string(corrected_key);
    for_each_counter(item, [&](std::size_t index, const CounterField& field, auto& member) {
        read_counter(raw.counters[index], field.name, true, member);
    });
    return item;
}

}  // namespace

LearnedCandidate LearnedCorrectionStore::item_from_payload(const Json& raw, std::string_view typed_key,
                                                           std::string_view corrected_key) {
    return item_from_raw(raw_record_from_json(raw), typed_key, corrected_key);
}

void LearnedCorrectionStore::journal_upsert(const std::string& typed_key, const std::string& corrected_key,
                                            const LearnedCandidate& item) {
    Json entry = Json::object();
    json_append_member(entry, "version", 1);
    json_append_member(entry, "op", "upsert");
    json_append_member(entry, "typed_key", typed_key);
    json_append_member(entry, "corrected_key", corrected_key);
    json_append_member(entry, "item", item_payload(item));
    append_journal(entry);
}

void LearnedCorrectionStore::journal_delete(const std::string& typed_key, const std::string& corrected_key) {
    Json entry = Json::object();
    json_append_member(entry, "version", 1);
    json_append_member(entry, "op", "delete");
    json_append_member(entry, "typed_key", typed_key);
    json_append_member(entry, "corrected_key", corrected_key);
    append_journal(entry);
}

void LearnedCorrectionStore::append_journal(const Json& entry) {
    std::string line = dump_json_compact(entry);
    line += LINE_BREAK;
    writing(journal_path_, [&] {
        ops_->create_directories(journal_path_.parent_path());
        // A line cut short by a crash must not swallow the next entry: start on a fresh line.
        const std::optional<char> last = ops_->last_byte(journal_path_);
        if (last && *last != '\n') line.insert(0, LINE_BREAK);
        const LearnedFileStatus before = ops_->status(journal_path_);
        try {
            ops_->append(journal_path_, line);
        } catch (...) {
            // An append that failed half-way (a full disk) is cut off again: a torn line in the middle of the
            // journal would read as damage once the next append succeeds. Should the cut fail too, the torn line
            // stays last until the next append starts on a fresh line, and a load reads past it.
            try {
                ops_->truncate(journal_path_, before.exists ? before.size : 0);
            } catch (...) {
            }
            throw;
        }
    });
}

void LearnedCorrectionStore::writing(const fs::path& file, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        problems_.add_write_failure(file, error);
        throw;
    }
}

std::vector<LearningFileProblem> LearnedCorrectionStore::file_problems() const { return problems_.list(); }

std::size_t LearnedCorrectionStore::file_problem_count() const { return problems_.count(); }

// ---- Reading the snapshot ---------------------------------------------------------------------------------------

namespace learned_detail {

struct SnapshotReadOutcome {
    bool repaired = false;
    std::int64_t skipped = 0;
    std::string first_error;

    void skip(const std::string& where, const std::exception& error) {
        if (skipped++ == 0) first_error = where + ": " + error.what();
    }
};

// What the snapshot file gave: its bytes and pairs, or why it cannot be used (`error` not empty).
struct SnapshotFile {
    std::optional<std::string> bytes;
    LearnedPairs data;
    LearnedQuarantineMap quarantine;
    SnapshotReadOutcome outcome;
    std::string error;
};

}  // namespace learned_detail

namespace {

LearnedQuarantineRecord quarantine_record_from(const Json& raw, const std::string& typed_name,
                                               const std::string& corrected_name) {
    LearnedQuarantineRecord record;
    const RawRecord fields = raw_record_from_json(raw);
    record.typed_seq = learned_surface(text_or(fields.text(RecordText::typed_seq), typed_name));
    if (record.typed_seq.empty()) record.typed_seq = learned_key(typed_name);
    record.corrected_seq = learned_surface(text_or(fields.text(RecordText::corrected_seq), corrected_name));
    if (record.corrected_seq.empty()) record.corrected_seq = learned_key(corrected_name);
    record.typed_key = text_of(fields.text(RecordText::typed_key));
    if (record.typed_key.empty()) record.typed_key = typed_name;
    record.corrected_key = text_of(fields.text(RecordText::corrected_key));
    if (record.corrected_key.empty()) record.corrected_key = corrected_name;
    for_each_quarantine_member(record, [&](std::string_view name, auto& member) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, std::string>) {
            member = text_member(raw, name);
        } else {
            member = whole_counter(raw, name, true);
        }
    });
    record.span_source = normalized_span_surface(record.span_source);
    record.span_target = normalized_span_surface(record.span_target);
    for_each_counter(record, [&](std::size_t index, const CounterField& field, auto& member) {
        read_counter(fields.counters[index], field.name, true, member);
    });
    return record;
}

void read_quarantine(const Json& meta, LearnedQuarantineMap& out, SnapshotReadOutcome& outcome) {
    if (!meta.is_object()) return;
    const Json* section = json_find(meta, QUARANTINE_SECTION);
    if (section == nullptr || !section->is_object()) return;
    for (const auto& typed_entry : section->items()) {
        if (!typed_entry.value().is_object()) continue;
        OrderedMap<std::string, LearnedQuarantineRecord> records;
        for (const auto& corrected_entry : typed_entry.value().items()) {
            if (!corrected_entry.value().is_object()) continue;
            try {
                records.insert_or_assign(corrected_entry.key(),
                                         quarantine_record_from(corrected_entry.value(), typed_entry.key(),
                                                                corrected_entry.key()));
            } catch (const std::invalid_argument& error) {
                outcome.skip(std::string(LEARNED_STORE_META_KEY) + "/" + typed_entry.key() + "/" + corrected_entry.key(), error);
            }
        }
        if (!records.empty()) out.insert_or_assign(typed_entry.key(), std::move(records));
    }
}

// One pair record of the snapshot; nothing when it is skipped. Throws std::invalid_argument on a record of the
// wrong shape.
std::optional<LearnedCandidate> pair_record_from(const RawRecord& raw, const std::string& outer_name,
                                                 const std::string& inner_name, bool& repaired) {
    if (!raw.is_object) throw std::invalid_argument("l'entrée n'est pas un objet");
    const std::string typed_surface = learned_surface(text_or(raw.text(RecordText::typed_seq), outer_name));
    const std::string corrected_surface = learned_surface(text_or(raw.text(RecordText::corrected_seq), inner_name));
    std::string typed_test_key = text_of(raw.text(RecordText::typed_key));
    if (typed_test_key.empty()) typed_test_key = learned_key(outer_name);
    std::string corrected_test_key = text_of(raw.text(RecordText::corrected_key));
    if (corrected_test_key.empty()) corrected_test_key = learned_key(inner_name);
    if (typed_test_key.empty() || corrected_test_key.empty()) return std::nullopt;
    if (typed_test_key == corrected_test_key) {
        repaired = true;
        return std::nullopt;
    }
    if (!raw.text(RecordText::typed_seq).present || !raw.text(RecordText::typed_key).present ||
        !raw.text(RecordText::corrected_key).present ||
        outer_name == typed_test_key || inner_name == corrected_test_key) {
        repaired = true;
    }
    LearnedCandidate item;
    item.typed_seq = typed_surface.empty() ? typed_test_key : typed_surface;
    item.corrected_seq = corrected_surface.empty() ? corrected_test_key : corrected_surface;
    for_each_counter(item, [&](std::size_t index, const CounterField& field, auto& member) {
        read_counter(raw.counters[index], field.name, !field.required_in_snapshot, member);
    });
    return item;
}

// One top-level member of the snapshot: its records go to the bucket of their typed key. Two records that would
// become one pair (two names of one key, or two members whose typed words share a key) are damage: the later one
// is kept, as before, but the file is reported and kept aside with both.
void read_bucket(const RawBucket& outer, LearnedPairs& data, SnapshotReadOutcome& outcome) {
    if (!outer.is_object) return;
    const std::string& outer_name = outer.name;
    static const std::invalid_argument collision("deux entrées pour la même paire");
    LearnedBucket records;
    for (const auto& [inner_name, raw] : outer.records) {
        std::optional<LearnedCandidate> item;
        try {
            item = pair_record_from(raw, outer_name, inner_name, outcome.repaired);
        } catch (const std::invalid_argument& error) {
            outcome.skip(outer_name + "/" + inner_name, error);
            continue;
        }
        if (!item) continue;
        // Records are filed under the key of their name again: the key fields only served the tests above.
        std::string corrected_key = learned_key(inner_name);
        if (corrected_key.empty()) continue;
        if (records.contains(corrected_key)) outcome.skip(outer_name + "/" + inner_name, collision);
        records.insert_or_assign(std::move(corrected_key), std::move(*item));
    }
    if (records.empty()) return;
    std::string typed_key = learned_key(records.begin()->second.typed_seq);
    if (typed_key.empty()) typed_key = learned_key(outer_name);
    if (typed_key.empty()) return;
    LearnedBucket& bucket = data[typed_key];
    for (auto entry = records.begin(); entry != records.end(); ++entry) {
        // A pair of one key on both sides is no correction (its key fields said otherwise): dropped as a repair.
        if (entry->first == typed_key) {
            outcome.repaired = true;
            continue;
        }
        LearnedCandidate& item = entry.value();
        item.typed_seq = stored_surface(item.typed_seq, typed_key);
        if (bucket.contains(entry->first)) outcome.skip(outer_name + "/" + entry->first, collision);
        bucket.insert_or_assign(entry->first, std::move(item));
    }
    if (bucket.empty()) data.erase(typed_key);
}

// Applies the journal's entries over `data`. Damaged lines are skipped and counted: each line holds a pair's whole
// record, so the others still give the right state.
ReplayOutcome replay_journal(std::string_view bytes, LearnedPairs& data) {
    ReplayOutcome outcome;
    const std::string text = utf8_sanitize(bytes, Utf8Errors::replace);
    const std::vector<std::string_view> lines = journal_lines(text);
    const bool ends_with_break = text.ends_with('\n');
    auto bad = [&](std::string message) {
        if (outcome.bad_lines++ == 0) outcome.first_error = std::move(message);
    };
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::size_t line_number = index + 1;
        const std::string_view line = lines[index];
        if (is_blank(line)) continue;
        RawEntry entry;
        try {
            entry = read_entry(line);
        } catch (const JsonParseError&) {
            if (line_number == lines.size() && !ends_with_break && line.starts_with('{')) {
                // An append cut short by a crash: the beginning of an entry with no line break after it. The
                // entries before it count. A last line that is whole, or is no entry's beginning, is damage: the
                // journal is kept aside before the fold writes over it.
                outcome.cut_last_line = true;
                break;
            }
            bad(line_message("journal d'apprentissage invalide à la ligne", line_number));
            continue;
        }
        if (!entry.is_object || entry.version != std::optional<std::int64_t>(1)) {
            bad(line_message("entrée de journal incompatible à la ligne", line_number));
            continue;
        }
        const std::string typed_key = learned_key(text_of(entry.typed_key));
        const std::string corrected_key = learned_key(text_of(entry.corrected_key));
        // A pair of one key on both sides is never stored (nor written by the store).
        if (typed_key.empty() || corrected_key.empty() || typed_key == corrected_key) continue;
        const std::string op = text_of(entry.op);
        if (op == "upsert") {
            if (!entry.has_item || !entry.item.is_object) continue;
            LearnedCandidate item;
            try {
                item = item_from_raw(entry.item, typed_key, corrected_key);
            } catch (const std::invalid_argument&) {
                bad(line_message("journal d'apprentissage invalide à la ligne", line_number));
                continue;
            }
            data[typed_key].insert_or_assign(corrected_key, std::move(item));
            ++outcome.applied;
        } else if (op == "delete") {
            auto bucket = data.find(typed_key);
            if (bucket != data.end()) {
                bucket.value().erase(corrected_key);
                if (bucket->second.empty()) data.erase(bucket);
            }
            ++outcome.applied;
        }
    }
    return outcome;
}

}  // namespace

// ---- Load -------------------------------------------------------------------------------------------------------

std::optional<std::string> LearnedCorrectionStore::set_aside(const fs::path& file, const std::string* bytes,
                                                             bool move) {
    try {
        // The same names as the other learning files: "<file>.damaged-<YYYYmmddTHHMMSS>", then "-2", "-3", ...
        const std::string suffix = damaged_file_suffix(now_ms());
        fs::path target = with_suffix(file, suffix);
        for (int attempt = 2; ops_->status(target).exists; ++attempt) {
            target = with_suffix(file, suffix + "-" + std::to_string(attempt));
        }
        if (move) {
            try {
                ops_->rename(file, target);
                return target.string();
            } catch (const std::system_error&) {
                // Fall back on a copy below.
            }
        }
        if (bytes != nullptr) {
            ops_->write(target, *bytes);
        } else {
            ops_->write(target, ops_->read(file));
        }
        return target.string();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

void LearnedCorrectionStore::note_damage(const fs::path& file, const std::string& copy, const std::string& why) {
    LearningFileProblem problem{.file = file, .copy = copy, .detail = why};
    if (copy.empty()) problem.kind = LearningFileProblem::Kind::left_in_place;
    problems_.add(std::move(problem));
}

std::int64_t LearnedCorrectionStore::snapshot_mtime_ns() {
    try {
        return ops_->status(path_).mtime_ns;
    } catch (const std::system_error&) {
        return 0;
    }
}

LearnedStoreLoadResult LearnedCorrectionStore::last_load_result() const {
    std::lock_guard lock(lock_);
    return last_load_;
}

LearnedStoreLoadResult LearnedCorrectionStore::load() {
    // The whole load runs under the lock: a learning operation of another thread cannot append a line between the
    // replay and the checkpoint that empties the journal.
    std::unique_lock<std::mutex> turn = checkpoint_turn();
    std::lock_guard lock(lock_);
    return load_locked(turn.owns_lock());
}

namespace {

// Parses the snapshot's bytes: the fast scanner first, and parse_json's reading, from scratch, on anything unusual.
void parse_snapshot_file(SnapshotFile& file) {
    std::optional<Json> meta;
    try {
        const bool scanned = scan_snapshot(
            *file.bytes, [&](RawBucket& bucket) { read_bucket(bucket, file.data, file.outcome); }, meta);
        if (!scanned) {
            file.data = LearnedPairs{};
            file.outcome = SnapshotReadOutcome{};
            const Json root = parse_json(*file.bytes);
            if (!root.is_object()) {
                file.error = "instantané d'apprentissage invalide: la racine n'est pas un objet";
                return;
            }
            const RawSnapshot raw = raw_snapshot_from_json(root);
            for (const RawBucket& bucket : raw.buckets) read_bucket(bucket, file.data, file.outcome);
            meta = raw.meta;
        }
    } catch (const JsonParseError& error) {
        file.error = "instantané d'apprentissage invalide: " + failure_text(error);
        return;
    } catch (const std::exception& error) {
        file.error = "instantané d'apprentissage illisible: " + failure_text(error);
        return;
    }
    if (meta) read_quarantine(*meta, file.quarantine, file.outcome);
}

// The journal's complete lines: what a reader that does not hold the lock may replay (the last line may be
// being appended).
std::string_view complete_lines(std::string_view bytes) {
    const std::size_t last_break = bytes.rfind('\n');
    return last_break == std::string_view::npos ? std::string_view() : bytes.substr(0, last_break + 1);
}

bool same_status(const LearnedFileStatus& a, const LearnedFileStatus& b) {
    return a.exists == b.exists && a.size == b.size && a.mtime_ns == b.mtime_ns;
}

}  // namespace

struct LearnedCorrectionStore::FilesRead {
    bool neither_exists = false;
    bool snapshot_exists = true;
    LearnedFileStatus snapshot_status;  // taken before the snapshot was read: its time is that of the bytes read
    LearnedFileStatus journal_status;
    std::optional<SnapshotIdentity> identity;  // of the snapshot's bytes
    bool same_as_held = false;                 // they are the bytes the store holds: nothing was parsed
    SnapshotFile snapshot;
    std::string journal;                // the bytes replayed: complete lines when read without the lock
    std::uintmax_t journal_read_size = 0;  // the journal's length when last read
    bool stale = false;                    // the journal was emptied or rewritten since it was read
    ReplayOutcome replay;
    Contents fresh;
};

LearnedCorrectionStore::FilesRead LearnedCorrectionStore::read_files(const std::optional<SnapshotIdentity>& held,
                                                                     bool complete) {
    FilesRead read;
    try {
        read.snapshot_status = ops_->status(path_);
        read.snapshot_exists = read.snapshot_status.exists;
    } catch (const std::system_error&) {
        // Examined below through the read, which fails the same way.
    }
    read.journal_status = ops_->status(journal_path_);
    if (!read.snapshot_exists && !read.journal_status.exists) {
        read.neither_exists = true;
        return read;
    }

    // 1. The snapshot, read into fresh content: the store's own content changes only once everything was read.
    SnapshotFile& snapshot = read.snapshot;
    if (read.snapshot_exists) {
        try {
            snapshot.bytes = ops_->read(path_);
        } catch (const std::exception& error) {
            snapshot.error = "instantané d'apprentissage illisible: " + failure_text(error);
            return read;
        }
        read.identity = identity_of(*snapshot.bytes);
        // The bytes the store holds, with no journal line over them: nothing to parse. Lines in the journal may be
        // another writer's, which this store has not seen: they are replayed over the snapshot as usual.
        const bool journal_empty = !read.journal_status.exists || read.journal_status.size == 0;
        if (held && *held == *read.identity && journal_empty) {
            read.same_as_held = true;
            return read;
        }
        parse_snapshot_file(snapshot);
        if (!snapshot.error.empty()) return read;
    }

    // 2. The journal, replayed over it.
    read.fresh.data = std::move(snapshot.data);
    read.fresh.quarantined_token_pairs = std::move(snapshot.quarantine);
    if (read.journal_status.exists && read.journal_status.size > 0) {
        read.journal = ops_->read(journal_path_);
        read.journal_read_size = read.journal.size();
        if (complete) read.journal.resize(complete_lines(read.journal).size());
        read.replay = replay_journal(read.journal, read.fresh.data);
    }
    rebuild_corrected_index(read.fresh);
    // The totals too, which the typing thread reads at every key: nobody computes them under the lock afterwards.
    read.fresh.stats_cache = learning_stats_of(read.fresh);
    return read;
}

LearnedCorrectionStore::FilesSince LearnedCorrectionStore::files_since_locked(const FilesRead& read) {
    if (read.stale) return FilesSince::changed;
    LearnedFileStatus snapshot;
    try {
        snapshot = ops_->status(path_);
    } catch (const std::system_error&) {
        return FilesSince::changed;
    }
    if (!same_status(snapshot, read.snapshot_status)) return FilesSince::changed;
    const LearnedFileStatus journal = ops_->status(journal_path_);
    const std::uintmax_t size = journal.exists ? journal.size : 0;
    // Nothing was parsed: lines that came meanwhile are replayed by a whole load.
    if (read.same_as_held) return size == 0 ? FilesSince::as_read : FilesSince::changed;
    if (size < read.journal.size()) return FilesSince::changed;
    return size == read.journal_read_size && size == read.journal.size() ? FilesSince::as_read : FilesSince::grown;
}

bool LearnedCorrectionStore::catch_up(FilesRead& read, bool complete) {
    const LearnedFileStatus journal = ops_->status(journal_path_);
    const std::string bytes = journal.exists && journal.size > 0 ? ops_->read(journal_path_) : std::string();
    const std::size_t replayed = read.journal.size();
    if (bytes.size() < replayed || bytes.compare(0, replayed, read.journal) != 0) return false;
    read.journal_read_size = bytes.size();
    std::string_view more_lines = std::string_view(bytes).substr(replayed);
    if (complete) more_lines = complete_lines(more_lines);
    if (more_lines.empty()) return true;
    const ReplayOutcome more = replay_journal(more_lines, read.fresh.data);
    if (more.bad_lines > 0 || (complete && more.cut_last_line)) return false;
    read.replay.applied += more.applied;
    read.replay.cut_last_line = more.cut_last_line;
    read.journal.append(more_lines);
    if (more.applied > 0) {
        rebuild_corrected_index(read.fresh);
        read.fresh.stats_cache = learning_stats_of(read.fresh);
    }
    return true;
}

LearnedStoreLoadResult LearnedCorrectionStore::load_locked(bool own_turn) {
    FilesRead read = read_files(std::nullopt, false);
    adopt_locked(read, own_turn, true);
    return last_load_;
}

bool LearnedCorrectionStore::adopt_locked(FilesRead& read, bool own_turn, bool fold_now) {
    // Whatever a checkpoint wrote outside the lock is now older than the files this load read or sets aside.
    ++files_epoch_;
    ++changes_;
    if (read.neither_exists) {
        create_files_locked(own_turn);
        return false;
    }
    SnapshotFile& snapshot = read.snapshot;
    if (!snapshot.error.empty()) {
        start_over_locked(snapshot.error, snapshot.bytes ? &*snapshot.bytes : nullptr, read.journal_status, own_turn);
        return false;
    }
    LearnedStoreLoadResult result;
    result.repaired = snapshot.outcome.repaired;
    result.skipped_records = snapshot.outcome.skipped;
    if (snapshot.outcome.skipped > 0) {
        result.snapshot_error = "instantané d'apprentissage: entrées invalides ignorées (" +
                                std::to_string(snapshot.outcome.skipped) + "), " + snapshot.outcome.first_error;
    }
    const ReplayOutcome& replay = read.replay;
    result.applied_entries = replay.applied;
    result.journal_cut_line = replay.cut_last_line;
    result.journal_bad_lines = replay.bad_lines;
    result.journal_error = replay.first_error;

    // 3. What the checkpoint below would drop is kept aside first.
    std::string blocked;
    if (snapshot.outcome.skipped > 0) {
        if (auto copy = set_aside(path_, &*snapshot.bytes, false)) {
            result.snapshot_set_aside = *copy;
        } else {
            blocked = "instantané d'apprentissage endommagé impossible à mettre de côté: " + path_.string();
        }
        note_damage(path_, result.snapshot_set_aside, result.snapshot_error);
    }
    if (replay.bad_lines > 0) {
        if (auto copy = set_aside(journal_path_, &read.journal, false)) {
            result.journal_set_aside = *copy;
        } else if (blocked.empty()) {
            blocked = "journal d'apprentissage impossible à mettre de côté: " + journal_path_.string();
        }
        note_damage(journal_path_, result.journal_set_aside, result.journal_error);
    }

    // 4. The fresh content becomes the store's; the previous one goes to `read`, to be freed by the caller.
    std::swap(contents_, read.fresh);
    checkpoint_blocked_ = blocked;
    result.checkpoint_blocked = blocked;
    // The time of the bytes read: a rewrite after the read is then read again.
    mtime_ns_ = read.snapshot_exists ? read.snapshot_status.mtime_ns : 0;
    snapshot_identity_ = read.identity;
    last_load_ = result;

    // 5. What the journal added, and a cut or damaged line, are folded into the snapshot, so that later appends
    // start on a clean journal.
    const bool fold = replay.applied > 0 || (snapshot.outcome.repaired && !contents_.data.empty()) ||
                      replay.cut_last_line || replay.bad_lines > 0 || snapshot.outcome.skipped > 0;
    if (!fold || !blocked.empty()) return false;
    if (!fold_now) return true;
    try {
        checkpoint_locked(own_turn);
        last_load_.checkpointed = true;
    } catch (const std::system_error& error) {
        // The store keeps what it loaded and the journal stays as it was.
        last_load_.checkpoint_error = error.what();
    }
    return false;
}

LearnedStoreLoadResult LearnedCorrectionStore::create_files_locked(bool own_turn) {
    // Both files are created at once; when that fails the store stays as it was and the failure propagates.
    Contents previous = std::move(contents_);
    const std::string previous_blocked = std::move(checkpoint_blocked_);
    contents_ = Contents{};
    checkpoint_blocked_.clear();
    try {
        checkpoint_locked(own_turn);
    } catch (...) {
        contents_ = std::move(previous);
        checkpoint_blocked_ = previous_blocked;
        throw;
    }
    last_load_ = LearnedStoreLoadResult{};
    last_load_.created = true;
    last_load_.checkpointed = true;
    return last_load_;
}

LearnedStoreLoadResult LearnedCorrectionStore::start_over_locked(const std::string& snapshot_error,
                                                                 const std::string* snapshot_bytes,
                                                                 const LearnedFileStatus& journal, bool own_turn) {
    // The store starts empty and the journal is not replayed over nothing; both files go aside first, so the
    // checkpoint that recreates them writes over nothing of the user's.
    LearnedStoreLoadResult result;
    result.snapshot_damaged = true;
    result.snapshot_error = snapshot_error;
    std::string blocked;
    if (auto moved = set_aside(path_, snapshot_bytes, true)) {
        result.snapshot_set_aside = *moved;
    } else {
        blocked = "instantané d'apprentissage endommagé impossible à mettre de côté: " + path_.string();
    }
    note_damage(path_, result.snapshot_set_aside, snapshot_error);
    if (journal.exists && journal.size > 0) {
        if (auto moved = set_aside(journal_path_, nullptr, true)) {
            result.journal_set_aside = *moved;
        } else if (blocked.empty()) {
            blocked = "journal d'apprentissage impossible à mettre de côté: " + journal_path_.string();
        }
        note_damage(journal_path_, result.journal_set_aside, "non rejoué sur un instantané endommagé");
    }
    contents_ = Contents{};
    checkpoint_blocked_ = blocked;
    result.checkpoint_blocked = blocked;
    mtime_ns_ = blocked.empty() ? 0 : snapshot_mtime_ns();
    snapshot_identity_.reset();
    last_load_ = result;
    if (blocked.empty()) {
        try {
            checkpoint_locked(own_turn);
            last_load_.checkpointed = true;
        } catch (const std::system_error& error) {
            last_load_.checkpoint_error = error.what();
        }
    }
    return last_load_;
}

bool LearnedCorrectionStore::maybe_reload(OtherReload other) {
    {
        // The usual answer (nothing changed) waits for no checkpoint.
        std::lock_guard lock(lock_);
        if (snapshot_mtime_ns() == mtime_ns_) return false;
    }
    if (lock_.held_by_this_thread()) {
        // Its caller holds the lock (the guard walking the pairs): the load runs under it.
        std::unique_lock<std::mutex> turn = checkpoint_turn();
        load_locked(turn.owns_lock());
        return true;
    }
    // One reload at a time. A key that finds another thread reloading (the learned-pair count picking up the files)
    // goes on with the pairs as they are: the new ones come in a moment. The count, finding the typing thread
    // reloading, waits for it, so that it counts the files as they are.
    std::unique_lock<std::mutex> reloading(reload_mutex_, std::defer_lock);
    if (other == OtherReload::wait) {
        reloading.lock();
    } else if (!reloading.try_lock()) {
        return false;
    }
    std::unique_lock<std::mutex> turn = checkpoint_turn();
    std::uint64_t epoch = 0;
    std::optional<SnapshotIdentity> held;
    {
        std::lock_guard lock(lock_);
        if (snapshot_mtime_ns() == mtime_ns_) return false;  // another thread reloaded meanwhile
        epoch = files_epoch_;
        held = snapshot_identity_;
    }
    // The files are read and parsed without the lock: lookups and learning go on meanwhile. The lines that
    // learning appends to the journal meanwhile are caught up with, also without the lock, a few rounds at most.
    constexpr int UNLOCKED_CATCH_UPS = 3;
    FilesRead read = read_files(held, true);
    bool fold = false;
    for (int round = 1;; ++round) {
        std::unique_lock lock(lock_);
        const bool usable = !read.neither_exists && read.snapshot.error.empty() &&
                            read.snapshot.outcome.skipped == 0 && read.replay.bad_lines == 0 &&
                            !read.replay.cut_last_line && epoch == files_epoch_;
        FilesSince since = usable ? files_since_locked(read) : FilesSince::changed;
        if (since == FilesSince::grown && round > UNLOCKED_CATCH_UPS) {
            since = catch_up(read, false) ? FilesSince::as_read : FilesSince::changed;
        }
        if (since == FilesSince::changed) {
            // The files changed otherwise while they were read, or need a repair that sets files aside: read them
            // again under the lock, as a load does.
            load_locked(turn.owns_lock());
            return true;
        }
        if (since == FilesSince::grown) {
            lock.unlock();
            read.stale = !catch_up(read, true);
            continue;
        }
        if (read.same_as_held) {
            // Another store wrote the very bytes this one holds (its own fold of a load): nothing to read.
            mtime_ns_ = read.snapshot_status.mtime_ns;
            return false;
        }
        fold = adopt_locked(read, turn.owns_lock(), false);
        break;
    }
    // The previous content is freed, and the load's checkpoint written, without the lock.
    read = FilesRead{};
    if (fold) {
        try {
            checkpoint_in_turn();
            std::lock_guard lock(lock_);
            last_load_.checkpointed = true;
        } catch (const std::system_error& error) {
            std::lock_guard lock(lock_);
            last_load_.checkpoint_error = error.what();
        }
    }
    return true;
}

// ---- Checkpoint -------------------------------------------------------------------------------------------------

namespace {

// Pieces of the indented format, as dump_json_indented writes them.
void begin_member(std::string& out, int depth, bool& first, std::string_view name) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    write_json_string(out, name);
    out += ": ";
}

void end_object(std::string& out, int depth, bool empty) {
    if (!empty) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }
    out.push_back('}');
}

void real_member(std::string& out, int depth, bool& first, std::string_view name, double value) {
    begin_member(out, depth, first, name);
    write_json_real(out, value);
}

void whole_member(std::string& out, int depth, bool& first, std::string_view name, std::int64_t value) {
    begin_member(out, depth, first, name);
    write_json_whole(out, value);
}

void text_member_out(std::string& out, int depth, bool& first, std::string_view name, std::string_view value) {
    begin_member(out, depth, first, name);
    write_json_string(out, value);
}

// A member of a record in the indented format, by the type of the value.
void value_member(std::string& out, int depth, bool& first, std::string_view name, double value) {
    real_member(out, depth, first, name, value);
}
void value_member(std::string& out, int depth, bool& first, std::string_view name, std::int64_t value) {
    whole_member(out, depth, first, name, value);
}
void value_member(std::string& out, int depth, bool& first, std::string_view name, const std::string& value) {
    text_member_out(out, depth, first, name, value);
}

// A record's member name: its corrected surface, preferred over its key, or the key itself when that surface has
// another key (a record whose text was edited): a reload files the record under the key of its name, so the name
// must give the record's own key, or the pair would move to another one.
std::string record_name(const LearnedCandidate& item, const std::string& corrected_key) {
    std::string name = LearnedCorrectionStore::prefer_surface(item.corrected_seq, corrected_key);
    return learned_key(name) == corrected_key ? name : corrected_key;
}

// A bucket's member name: the typed surface of its first record, or its key. A typed word spelt like the reserved
// member "__meta__" is written in capitals: the load takes the typed key from the records' own typed surfaces, so
// the name only has to differ from the reserved one to keep the pairs.
std::string bucket_name(std::string first_typed_surface, const std::string& typed_key) {
    std::string name = first_typed_surface.empty() ? typed_key : std::move(first_typed_surface);
    if (name == LEARNED_STORE_META_KEY) name = "__META__";
    return name;
}

// The texts of a record (in the order of RECORD_TEXT_NAMES) as members.
void text_members(std::string& out, int depth, bool& first, const std::array<std::string_view, 4>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) text_member_out(out, depth, first, RECORD_TEXT_NAMES[i], texts[i]);
}

template <class Record>
void counter_members(std::string& out, int depth, bool& first, const Record& record) {
    for_each_counter(record, [&](std::size_t, const CounterField& field, const auto& value) {
        value_member(out, depth, first, field.name, value);
    });
}

// The same pieces in a tree.
void append_texts(Json& record, const std::array<std::string_view, 4>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        json_append_member(record, std::string(RECORD_TEXT_NAMES[i]), std::string(texts[i]));
    }
}

template <class Record>
void append_counters(Json& json, const Record& record) {
    for_each_counter(record, [&](std::size_t, const CounterField& field, const auto& value) {
        json_append_member(json, std::string(field.name), value);
    });
}

}  // namespace

std::string LearnedCorrectionStore::build_snapshot_text(const LearnedPairs& data,
                                                        const LearnedQuarantineMap& quarantine) {
    // Names first: two buckets (or two records of a bucket) under one name need the merging writer below.
    std::vector<std::string> bucket_names;
    std::vector<std::string> record_names;
    bucket_names.reserve(data.size());
    record_names.reserve(data.size() + data.size() / 4);
    std::unordered_set<std::string> seen;
    seen.reserve(data.size() + 1);
    seen.insert(std::string(LEARNED_STORE_META_KEY));
    std::size_t pair_count = 0;
    std::vector<std::string> typed_surfaces;
    for (const auto& [typed_key, bucket] : data) {
        const std::size_t bucket_start = record_names.size();
        for (const auto& [corrected_key, item] : bucket) {
            std::string inner = record_name(item, corrected_key);
            for (std::size_t i = bucket_start; i < record_names.size(); ++i) {
                if (record_names[i] == inner) return build_snapshot_json_text(data, quarantine);
            }
            record_names.push_back(std::move(inner));
            typed_surfaces.push_back(stored_surface(item.typed_seq, typed_key));
        }
        // The bucket is named by the typed surface of its first record.
        std::string name = bucket_name(bucket.empty() ? std::string() : typed_surfaces[bucket_start], typed_key);
        if (!seen.insert(name).second) return build_snapshot_json_text(data, quarantine);
        bucket_names.push_back(std::move(name));
        pair_count += bucket.size();
    }

    std::string out;
    out.reserve(pair_count * 480 + 64);
    out.push_back('{');
    bool first_bucket = true;
    std::size_t record_index = 0;
    std::size_t bucket_index = 0;
    for (const auto& [typed_key, bucket] : data) {
        begin_member(out, 1, first_bucket, bucket_names[bucket_index++]);
        out.push_back('{');
        bool first_record = true;
        for (const auto& [corrected_key, item] : bucket) {
            begin_member(out, 2, first_record, record_names[record_index++]);
            out.push_back('{');
            bool first = true;
            text_members(out, 3, first, {typed_surfaces[record_index - 1], item.corrected_seq, typed_key, corrected_key});
            counter_members(out, 3, first, item);
            end_object(out, 2, false);
        }
        end_object(out, 1, first_record);
    }
    if (!quarantine.empty()) {
        begin_member(out, 1, first_bucket, LEARNED_STORE_META_KEY);
        out.push_back('{');
        bool first_meta = true;
        begin_member(out, 2, first_meta, QUARANTINE_SECTION);
        out.push_back('{');
        bool first_typed = true;
        for (const auto& [typed_key, records] : quarantine) {
            begin_member(out, 3, first_typed, typed_key);
            out.push_back('{');
            bool first_corrected = true;
            for (const auto& [corrected_key, record] : records) {
                begin_member(out, 4, first_corrected, corrected_key);
                out.push_back('{');
                bool first = true;
                text_members(out, 5, first,
                             {record.typed_seq, record.corrected_seq, record.typed_key, record.corrected_key});
                for_each_quarantine_member(record, [&](std::string_view name, const auto& value) {
                    value_member(out, 5, first, name, value);
                });
                counter_members(out, 5, first, record);
                end_object(out, 4, false);
            }
            end_object(out, 3, first_corrected);
        }
        end_object(out, 2, first_typed);
        end_object(out, 1, false);
    }
    end_object(out, 0, first_bucket);
    return with_platform_line_breaks(std::move(out));
}

// The same text built as a tree, for the rare store where two buckets or two records share a name: they are
// merged as the next load would merge them.
std::string LearnedCorrectionStore::build_snapshot_json_text(const LearnedPairs& data,
                                                             const LearnedQuarantineMap& quarantine) {
    Json root = Json::object();
    std::unordered_set<std::string> bucket_names;
    bucket_names.reserve(data.size());
    for (const auto& [typed_key, bucket] : data) {
        Json bucket_json = Json::object();
        std::unordered_set<std::string> record_names;
        std::string name_of_bucket =
            bucket_name(bucket.empty() ? std::string() : stored_surface(bucket.begin()->second.typed_seq, typed_key),
                        typed_key);
        for (const auto& [corrected_key, item] : bucket) {
            Json record = Json::object();
            const std::string typed_surface = stored_surface(item.typed_seq, typed_key);
            append_texts(record, {typed_surface, item.corrected_seq, typed_key, corrected_key});
            append_counters(record, item);
            std::string name = record_name(item, corrected_key);
            if (record_names.insert(name).second) {
                json_append_member(bucket_json, std::move(name), std::move(record));
            } else {
                bucket_json[name] = std::move(record);
            }
        }
        if (bucket_names.insert(name_of_bucket).second) {
            json_append_member(root, std::move(name_of_bucket), std::move(bucket_json));
        } else {
            // Two buckets under one name would lose one at the next load: merge them, as that load would.
            Json& existing = root[name_of_bucket];
            for (auto& member : bucket_json.items()) existing[member.key()] = std::move(member.value());
        }
    }
    if (!quarantine.empty()) {
        Json section = Json::object();
        for (const auto& [typed_key, records] : quarantine) {
            Json typed_json = Json::object();
            for (const auto& [corrected_key, record] : records) {
                Json out = Json::object();
                append_texts(out, {record.typed_seq, record.corrected_seq, record.typed_key, record.corrected_key});
                for_each_quarantine_member(record, [&](std::string_view name, const auto& value) {
                    json_append_member(out, std::string(name), value);
                });
                append_counters(out, record);
                json_append_member(typed_json, corrected_key, std::move(out));
            }
            json_append_member(section, typed_key, std::move(typed_json));
        }
        Json meta = Json::object();
        json_append_member(meta, std::string(QUARANTINE_SECTION), std::move(section));
        if (bucket_names.count(std::string(LEARNED_STORE_META_KEY)) != 0) {
            root[std::string(LEARNED_STORE_META_KEY)] = std::move(meta);
        } else {
            json_append_member(root, std::string(LEARNED_STORE_META_KEY), std::move(meta));
        }
    }
    return with_platform_line_breaks(dump_json_indented(root));
}

std::unique_lock<std::mutex> LearnedCorrectionStore::checkpoint_turn() {
    // Waiting for the turn while holding the store's lock would wait for ever on a checkpoint that waits for it.
    if (lock_.held_by_this_thread()) return std::unique_lock<std::mutex>(checkpoint_mutex_, std::try_to_lock);
    return std::unique_lock<std::mutex>(checkpoint_mutex_);
}

void LearnedCorrectionStore::write_checked_snapshot(const fs::path& temporary, const std::string& text) {
    writing(path_, [&] { write_checked_snapshot_steps(temporary, text); });
}

void LearnedCorrectionStore::write_checked_snapshot_steps(const fs::path& temporary, const std::string& text) {
    ops_->create_directories(path_.parent_path());
    ops_->write(temporary, text);
    // On the disk before it replaces the previous snapshot: a power cut after the rename must not find it empty.
    ops_->sync(temporary);
    // Read the temporary file back: a snapshot that would not load never replaces the previous one. The file must
    // hold exactly the text, and the text must parse.
    if (!ops_->holds(temporary, text)) {
        throw std::invalid_argument("instantané d'apprentissage illisible après écriture: " + temporary.string());
    }
    try {
        if (!scan_json_valid(text)) (void)parse_json(text);
    } catch (const JsonParseError& error) {
        throw std::invalid_argument(std::string("instantané d'apprentissage illisible après écriture: ") +
                                    error.what());
    }
}

void LearnedCorrectionStore::replace_journal_after(std::uintmax_t kept_from) {
    writing(journal_path_, [&] { replace_journal_after_steps(kept_from); });
}

void LearnedCorrectionStore::replace_journal_after_steps(std::uintmax_t kept_from) {
    std::string kept;
    const LearnedFileStatus journal = ops_->status(journal_path_);
    if (journal.exists && journal.size > kept_from) {
        const std::string bytes = ops_->read(journal_path_);
        // Only appends reach the journal between the two steps of a checkpoint; should it have shrunk anyway, it is
        // kept whole: its lines replayed again over the new snapshot lose nothing.
        if (bytes.size() < kept_from) return;
        kept = bytes.substr(static_cast<std::size_t>(kept_from));
    }
    const fs::path journal_tmp = with_suffix(journal_path_, ".tmp");
    ops_->write(journal_tmp, kept);
    ops_->rename(journal_tmp, journal_path_);
}

void LearnedCorrectionStore::checkpoint_locked(bool own_turn) {
    if (!checkpoint_blocked_.empty()) throw_checkpoint_blocked(checkpoint_blocked_);
    ++files_epoch_;
    const std::string text = build_snapshot_text(contents_.data, contents_.quarantined_token_pairs);
    // Without the turn, another checkpoint may be writing the usual temporary file outside the lock right now.
    const fs::path snapshot_tmp = with_suffix(path_, own_turn ? ".tmp" : ".locked.tmp");
    write_checked_snapshot(snapshot_tmp, text);
    writing(path_, [&] {
        ops_->rename(snapshot_tmp, path_);
        ops_->sync_folder(path_.parent_path());
    });
    replace_journal_after(std::numeric_limits<std::uintmax_t>::max());
    mtime_ns_ = snapshot_mtime_ns();
    snapshot_identity_ = identity_of(text);
}

void LearnedCorrectionStore::checkpoint() {
    std::unique_lock<std::mutex> turn = checkpoint_turn();
    if (!turn.owns_lock()) {
        // This thread holds the store's lock and another checkpoint is between its steps: all under the lock.
        std::lock_guard lock(lock_);
        checkpoint_locked(false);
        return;
    }
    checkpoint_in_turn();
}

void LearnedCorrectionStore::checkpoint_in_turn() {
    // A copy of the current state, in steps under the lock (its text takes far longer to build than the copy), and,
    // at the step that ends it, where the journal ends (the lines that state holds).
    auto quarantine = std::make_unique<LearnedQuarantineMap>();
    std::uintmax_t journal_length = 0;
    std::uint64_t epoch = 0;
    auto data = std::make_unique<LearnedPairs>(copy_in_steps(nullptr, [&] {
        if (!checkpoint_blocked_.empty()) throw_checkpoint_blocked(checkpoint_blocked_);
        *quarantine = contents_.quarantined_token_pairs;
        const LearnedFileStatus journal = ops_->status(journal_path_);
        journal_length = journal.exists ? journal.size : 0;
        epoch = files_epoch_;
    }));
    // Outside it: the text and the slow file work. Observations go on meanwhile and append their lines to the
    // journal.
    const std::string text = build_snapshot_text(*data, *quarantine);
    data.reset();
    quarantine.reset();
    const SnapshotIdentity identity = identity_of(text);
    const fs::path snapshot_tmp = with_suffix(path_, ".tmp");
    write_checked_snapshot(snapshot_tmp, text);
    // Under it again: the new snapshot replaces the old one, whose content is freed once the lock is let go.
    std::shared_ptr<void> previous = ops_->keep_content(path_);
    std::uint64_t renamed_epoch = 0;
    {
        std::lock_guard lock(lock_);
        if (epoch != files_epoch_) {
            // A load or a checkpoint under the lock changed the files meanwhile: this text may be older than them.
            checkpoint_locked(true);
            return;
        }
        renamed_epoch = ++files_epoch_;
        writing(path_, [&] { ops_->rename(snapshot_tmp, path_); });
        mtime_ns_ = snapshot_mtime_ns();
        snapshot_identity_ = identity;
    }
    previous.reset();
    // The rename reaches the disk before the journal is emptied, outside the lock: until then the old journal
    // replayed over the new snapshot gives the same pairs.
    writing(path_, [&] { ops_->sync_folder(path_.parent_path()); });
    // Under it again: the journal keeps only the lines appended since the copy, unless a checkpoint or a load
    // under the lock took care of it meanwhile.
    std::lock_guard lock(lock_);
    if (renamed_epoch == files_epoch_) replace_journal_after(journal_length);
}

void LearnedCorrectionStore::save() {
    {
        std::lock_guard lock(lock_);
        rebuild_corrected_index();
    }
    checkpoint();
}

void LearnedCorrectionStore::persist_pairs(const std::vector<TokenPair>& pairs) {
    std::lock_guard lock(lock_);
    std::set<TokenPair> handled;
    for (const auto& [typed, corrected] : pairs) {
        std::string typed_key = learned_key(typed);
        std::string corrected_key = learned_key(corrected);
        if (typed_key.empty() || corrected_key.empty()) continue;
        if (!handled.emplace(typed_key, corrected_key).second) continue;
        if (const LearnedCandidate* item = find_pair(typed_key, corrected_key)) {
            journal_upsert(typed_key, corrected_key, *item);
        } else {
            journal_delete(typed_key, corrected_key);
        }
    }
}

// ---- Journal status ---------------------------------------------------------------------------------------------

bool LearnedCorrectionStore::has_pending_journal_entries() {
    std::lock_guard lock(lock_);
    try {
        const LearnedFileStatus journal = ops_->status(journal_path_);
        return journal.exists && journal.size > 0;
    } catch (const std::exception&) {
        // When in doubt the editor still runs its shutdown checkpoint.
        return true;
    }
}

PendingJournalSummary LearnedCorrectionStore::pending_journal_summary() {
    std::lock_guard lock(lock_);
    PendingJournalSummary summary;
    std::string bytes;
    try {
        const LearnedFileStatus journal = ops_->status(journal_path_);
        summary.size_bytes = journal.exists ? static_cast<std::int64_t>(journal.size) : 0;
        if (summary.size_bytes > 0) bytes = ops_->read(journal_path_);
    } catch (const std::exception& error) {
        PendingJournalSummary failed;
        failed.pending = true;
        failed.error = error.what();
        return failed;
    }
    summary.pending = summary.size_bytes > 0;
    const std::string text = utf8_sanitize(bytes, Utf8Errors::replace);
    const std::vector<std::string_view> lines = journal_lines(text);
    std::set<TokenPair> pairs;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::size_t line_number = index + 1;
        if (is_blank(lines[index])) continue;
        RawEntry entry;
        try {
            entry = read_entry(lines[index]);
        } catch (const JsonParseError& error) {
            if (line_number != lines.size()) summary.error = failure_text(error);
            break;
        }
        if (!entry.is_object || entry.version != std::optional<std::int64_t>(1)) {
            summary.error = line_message("entrée incompatible à la ligne", line_number);
            break;
        }
        ++summary.entry_count;
        std::string typed_key = learned_key(text_of(entry.typed_key));
        std::string corrected_key = learned_key(text_of(entry.corrected_key));
        if (!typed_key.empty() && !corrected_key.empty()) pairs.emplace(std::move(typed_key), std::move(corrected_key));
    }
    summary.pairs.assign(pairs.begin(), pairs.end());
    return summary;
}

LearnedStorageStats LearnedCorrectionStore::storage_stats() {
    const PendingJournalSummary summary = pending_journal_summary();
    LearnedStorageStats stats;
    {
        std::lock_guard lock(lock_);
        for (const auto& entry : contents_.data) stats.pair_count += static_cast<std::int64_t>(entry.second.size());
        stats.bucket_count = static_cast<std::int64_t>(contents_.data.size());
        try {
            const LearnedFileStatus snapshot = ops_->status(path_);
            stats.snapshot_bytes = snapshot.exists ? static_cast<std::int64_t>(snapshot.size) : 0;
        } catch (const std::exception&) {
            stats.snapshot_bytes = 0;
        }
    }
    stats.journal_bytes = summary.size_bytes;
    stats.journal_entries = summary.entry_count;
    stats.journal_pairs = static_cast<std::int64_t>(summary.pairs.size());
    stats.json_synced = !summary.pending;
    stats.journal_error = summary.error;
    return stats;
}

}  // namespace morlisse
