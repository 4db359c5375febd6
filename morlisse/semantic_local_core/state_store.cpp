/*
 * Keeps the records of indexed and blocked files in memory and stores them as one JSON file.
 * Changes touch memory only until save writes them out. The stamp in in_step_with_ links the two
 * sides: load and save set it to the file's state, and each change to the records clears it. Save
 * changes before calling reload_if_changed, since a cleared stamp makes it read the file again and
 * replace the records in memory.
 */
#include "morlisse/semantic_local_core/state_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <stdexcept>
#include <system_error>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/records/paths.hpp"

namespace morlisse {

namespace fs = std::filesystem;

namespace {

// Never returning, it lets the readers below call it as a guard and leave the field untouched on a
// wrong kind.
[[noreturn]] void wrong_member(const std::string& name, const Json& value) {
    throw std::invalid_argument("index state record member " + name + " has the wrong kind: " +
                                dump_json_compact(value));
}

void read_text(const std::string& name, const Json& value, std::string& field) {
    if (!value.is_string()) wrong_member(name, value);
    field = value.get<std::string>();
}

// Whole numbers are accepted as well, because JSON may write 5.0 as 5.
void read_real(const std::string& name, const Json& value, double& field) {
    if (!value.is_number()) wrong_member(name, value);
    field = value.get<double>();
}

// A float is accepted and cut toward zero, so 12.0 and 12.9 both read as 12. Text, null and
// booleans are refused.
void read_whole(const std::string& name, const Json& value, std::int64_t& field) {
    if (value.is_number_integer()) {
        field = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        field = static_cast<std::int64_t>(value.get<double>());
    } else {
        wrong_member(name, value);
    }
}

}  // namespace

double unix_time_seconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

// The names must stay the same as in indexed_record_from_json, which refuses unknown ones: a
// member added only here would make the next load of a saved file throw.
Json indexed_record_to_json(const IndexedFileRecord& r) {
    Json object = Json::object();
    json_append_member(object, "path", r.path);
    json_append_member(object, "file_id", r.file_id);
    json_append_member(object, "filename", r.filename);
    json_append_member(object, "extension", r.extension);
    json_append_member(object, "folder", r.folder);
    json_append_member(object, "root_name", r.root_name);
    json_append_member(object, "root_path", r.root_path);
    json_append_member(object, "rel_path", r.rel_path);
    json_append_member(object, "penseur", r.penseur);
    json_append_member(object, "hashtag", r.hashtag);
    json_append_member(object, "sha256", r.sha256);
    json_append_member(object, "mtime", r.mtime);
    json_append_member(object, "size", r.size);
    json_append_member(object, "chunk_count", r.chunk_count);
    json_append_member(object, "indexed_at", r.indexed_at);
    json_append_member(object, "status", r.status);
    json_append_member(object, "error_reason", r.error_reason);
    json_append_member(object, "error_at", r.error_at);
    return object;
}

// A missing member keeps the record's default, so a file with fewer members still loads. An
// unknown member or a wrong kind throws instead of being dropped, as it would otherwise be lost
// silently at the next save.
IndexedFileRecord indexed_record_from_json(const Json& object) {
    if (!object.is_object()) throw std::invalid_argument("an index state record must be a JSON object");
    IndexedFileRecord r;
    for (const auto& [name, value] : object.items()) {
        if (name == "path") read_text(name, value, r.path);
        else if (name == "file_id") read_text(name, value, r.file_id);
        else if (name == "filename") read_text(name, value, r.filename);
        else if (name == "extension") read_text(name, value, r.extension);
        else if (name == "folder") read_text(name, value, r.folder);
        else if (name == "root_name") read_text(name, value, r.root_name);
        else if (name == "root_path") read_text(name, value, r.root_path);
        else if (name == "rel_path") read_text(name, value, r.rel_path);
        else if (name == "penseur") read_text(name, value, r.penseur);
        else if (name == "hashtag") read_text(name, value, r.hashtag);
        else if (name == "sha256") read_text(name, value, r.sha256);
        else if (name == "mtime") read_real(name, value, r.mtime);
        else if (name == "size") read_whole(name, value, r.size);
        else if (name == "chunk_count") read_whole(name, value, r.chunk_count);
        else if (name == "indexed_at") read_real(name, value, r.indexed_at);
        else if (name == "status") read_text(name, value, r.status);
        else if (name == "error_reason") read_text(name, value, r.error_reason);
        else if (name == "error_at") read_real(name, value, r.error_at);
        else throw std::invalid_argument("unknown index state record member: " + name);
    }
    return r;
}

// The explicit path wins over the config's state_path, and the default path is the last resort.
// The file is loaded at once, so construction throws when it cannot be read or parsed. The config
// must not be null.
IndexedStateStore::IndexedStateStore(std::shared_ptr<LocalSemanticConfig> config,
                                     const std::optional<fs::path>& path)
    : config_(std::move(config)) {
    config_->normalize();
    std::string target;
    if (path) {
        target = path->string();
    } else if (!config_->state_path.empty()) {
        target = config_->state_path;
    } else {
        target = default_state_path().string();
    }
    path_ = resolve_user_path(target);
    load();
}

// Has three outcomes: a filled stamp for an existing file, a default one for a file that is
// certainly absent, and nullopt when its state cannot be told. Absence is thus a state that can be
// compared like any other.
std::optional<IndexedStateStore::FileStamp> IndexedStateStore::stamp() const {
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0) {
        if (errno == ENOENT) return FileStamp{};
        return std::nullopt;
    }
    const auto nanoseconds = [](const struct timespec& time) {
        // Joins seconds and nanoseconds into one integer: 5 s and 20 ns become 5000000020.
        return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + static_cast<std::int64_t>(time.tv_nsec);
    };
    // Size and mtime alone could miss a change. A replacement file normally has another inode, and
    // ctime moves even when mtime is set back.
    return FileStamp{.present = true,
                     .device = static_cast<std::uint64_t>(status.st_dev),
                     .inode = static_cast<std::uint64_t>(status.st_ino),
                     .size = static_cast<std::int64_t>(status.st_size),
                     .mtime_ns = nanoseconds(status.st_mtim),
                     .ctime_ns = nanoseconds(status.st_ctim)};
}

bool IndexedStateStore::reload_if_changed() {
    // The first test matters when both sides are empty: two nullopts compare equal, which would
    // pass for an unchanged file.
    if (in_step_with_ && stamp() == in_step_with_) return false;
    load();
    return true;
}

std::vector<IndexedFileRecord> IndexedStateStore::load() {
    // Cleared first so that an exception further down leaves the store marked as out of step. The
    // records may then be empty or incomplete, and the next reload_if_changed reads the file
    // again.
    in_step_with_.reset();
    // Taken before reading: a save that lands while the file is read makes the next look read it again.
    const std::optional<FileStamp> before = stamp();
    records_.clear();
    std::error_code ec;
    const bool present = fs::exists(path_, ec);
    // A missing file does not set ec and means an empty store. Other errors throw, because
    // treating them as empty would let the next save overwrite existing records.
    if (ec) throw fs::filesystem_error("cannot reach the index state file", path_, ec);
    if (present) {
        const std::string text = read_file_contents(path_);
        // An empty or blank file counts as an empty object, and so does an object without files.
        // The semantic_version and saved_at members written by save are not read back.
        const Json document = trim_ws(text).empty() ? Json::object() : parse_json(text);
        if (!document.is_object()) throw std::invalid_argument("the index state file must hold a JSON object");
        if (const Json* files = json_find(document, "files")) {
            if (!files->is_object()) throw std::invalid_argument("the index state's files must be a JSON object");
            for (const auto& [key, value] : files->items()) {
                IndexedFileRecord record = indexed_record_from_json(value);
                records_.insert_or_assign(key, std::move(record));
            }
        }
    }
    in_step_with_ = before;
    return all_records();
}

fs::path IndexedStateStore::save() {
    std::vector<const IndexedFileRecord*> ordered;
    ordered.reserve(records_.size());
    for (const auto& [path, record] : records_) ordered.push_back(&record);
    // Sorting by path gives the records a fixed order in the file. The pointers avoid copying them
    // and stay valid because records_ is not changed meanwhile.
    std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->path < b->path; });
    Json files = Json::object();
    for (const IndexedFileRecord* record : ordered) json_append_member(files, record->path, indexed_record_to_json(*record));
    Json document = Json::object();
    json_append_member(document, "semantic_version", config_->semantic_version);
    json_append_member(document, "saved_at", unix_time_seconds());
    json_append_member(document, "files", std::move(files));
    write_file_atomic(path_, dump_json_indented(document) + "\n", {.sync = true, .create_parents = true});
    // Stamped after writing, so that the store's own save is not mistaken for a change from
    // outside.
    in_step_with_ = stamp();
    return path_;
}

std::vector<IndexedFileRecord> IndexedStateStore::all_records() const {
    std::vector<IndexedFileRecord> out;
    out.reserve(records_.size());
    for (const auto& [path, record] : records_) out.push_back(record);
    return out;
}

// The pointer refers into the store and is null for an unknown path. Do not keep it across a call
// that changes or reloads the records.
const IndexedFileRecord* IndexedStateStore::get(const std::string& path) const {
    const auto found = records_.find(path);
    return found == records_.end() ? nullptr : &found->second;
}

// Copies just what the source knows; chunk count, times, status and error members keep their
// defaults for the callers to fill.
IndexedFileRecord IndexedStateStore::record_of(const FileSource& source) const {
    IndexedFileRecord record;
    record.path = source.path;
    record.file_id = source.file_id;
    record.filename = source.filename;
    record.extension = source.extension;
    record.folder = source.folder;
    record.root_name = source.root_name;
    record.root_path = source.root_path;
    record.rel_path = source.rel_path;
    record.penseur = source.penseur;
    record.hashtag = source.hashtag;
    record.sha256 = source.sha256;
    record.mtime = source.mtime;
    record.size = source.size;
    return record;
}

// Replaces the whole record, so the status and error of an earlier mark_blocked disappear once the
// file is indexed successfully.
IndexedFileRecord IndexedStateStore::upsert_from_source(const FileSource& source, std::int64_t chunk_count) {
    IndexedFileRecord record = record_of(source);
    record.chunk_count = chunk_count;
    record.indexed_at = unix_time_seconds();
    records_.insert_or_assign(source.path, record);
    in_step_with_.reset();
    return record;
}

// Replaces any earlier record of the path, so its former chunk_count is gone. An empty reason is
// stored as "blocked", so a blocked record always states one. One clock reading serves both times,
// which makes them equal.
IndexedFileRecord IndexedStateStore::mark_blocked(const FileSource& source, const std::string& reason) {
    IndexedFileRecord record = record_of(source);
    const double now = unix_time_seconds();
    record.indexed_at = now;
    record.status = "blocked";
    record.error_reason = reason.empty() ? "blocked" : reason;
    record.error_at = now;
    records_.insert_or_assign(source.path, record);
    in_step_with_.reset();
    return record;
}

std::optional<IndexedFileRecord> IndexedStateStore::remove(const std::string& path) {
    const auto found = records_.find(path);
    if (found == records_.end()) return std::nullopt;
    // Copied before the erase, which destroys the stored record. An unknown path returned earlier
    // without clearing the stamp, as nothing changed.
    IndexedFileRecord record = found->second;
    records_.erase(found);
    in_step_with_.reset();
    return record;
}

// Empties memory only: the file keeps its records until save, and a reload brings them back.
void IndexedStateStore::clear() {
    records_.clear();
    in_step_with_.reset();
}

// Returns distinct values in sorted order. Blocked records count too, since status is not looked
// at, and empty names are left out.
std::vector<std::string> IndexedStateStore::known_penseurs() const {
    std::set<std::string> values;
    for (const auto& [path, record] : records_) {
        if (!record.penseur.empty()) values.insert(record.penseur);
    }
    return {values.begin(), values.end()};
}

// Works like known_penseurs: two records tagged "x" and one without a hashtag give just "x".
std::vector<std::string> IndexedStateStore::known_hashtags() const {
    std::set<std::string> values;
    for (const auto& [path, record] : records_) {
        if (!record.hashtag.empty()) values.insert(record.hashtag);
    }
    return {values.begin(), values.end()};
}

}  // namespace morlisse
