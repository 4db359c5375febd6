/*
 * Copies the learning files of the managed folders into a dated folder, or overwrites them with
 * empty content. A snapshot takes its folder name from the clock and the cleaned label, then goes
 * folder by folder: fold the journal, list the files present, copy them, and write the manifest
 * last. A reset writes through one helper that collects results and errors, so a failed write does
 * not stop the rest, whereas a snapshot lets its errors reach the caller. No state is kept between
 * calls; the `to_json` overloads turn the results into ordered maps, and the manifest reuses the
 * one for sources.
 */
#include "morlisse/learning/learning_snapshots.hpp"

#include <time.h>

#include <charconv>
#include <system_error>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/clock.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/records/paths.hpp"

namespace morlisse {

namespace fs = std::filesystem;

namespace {

// `value` written with at least `width` digits, zeros in front.
void append_padded(std::string& out, long long value, int width) {
    // The longest 64-bit value takes 20 characters (a sign and 19 digits), so the conversion
    // cannot run out of room and `ec` is not looked at.
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    const auto length = static_cast<int>(end - buffer);
    // 7 with width 2 gives "07"; a value already wider than `width` is written whole, not cut.
    for (int i = length; i < width; ++i) out.push_back('0');
    out.append(buffer, end);
}

struct tm local_time_of(std::int64_t at_ms) {
    // Whole seconds, rounded down also before the epoch.
    std::int64_t seconds = at_ms / 1000;
    // Division truncates toward zero: -1500 / 1000 is -1 with remainder -500, and the step down
    // gives -2, the second that contains that instant.
    if (at_ms % 1000 < 0) --seconds;
    const time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    // The reentrant call fills the caller's own struct, so concurrent conversions do not overwrite
    // each other's result.
    if (::localtime_r(&t, &parts) == nullptr) throw std::runtime_error("cannot convert the time to local time");
    return parts;
}

// Plain range tests keep this ASCII-only whatever the locale: both UTF-8 bytes of "é" fail it and
// so fall into one replaced run.
bool snapshot_label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// A missing file, or one whose status or size cannot be read, counts as empty here instead of
// throwing.
bool non_empty_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const std::uintmax_t size = fs::file_size(path, ec);
    return !ec && size > 0;
}

// Folds a non-empty learned-corrections journal of `folder` into its snapshot file, so that a copy of the folder's
// learning files holds everything learned. The store's errors (a journal it cannot use, I/O) propagate.
void fold_learning_journal(const fs::path& folder) {
    // With nothing in the journal the store is not even opened, and the folder stays untouched.
    if (!non_empty_file(folder / LEARNING_RUNTIME_FILES[0])) return;
    // The index relies on the order of LEARNING_DATA_FILES: its first entry must be the
    // learned-corrections file this journal belongs to.
    LearnedCorrectionStore store(folder / LEARNING_DATA_FILES[0]);
    store.checkpoint();
}

void copy_keeping_time(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // The copy would otherwise carry the time of the snapshot; this has to come after the copy,
    // which writes the file.
    fs::last_write_time(to, fs::last_write_time(from));
}

// `what()` of a filesystem error also carries the operation and paths; the code's message is the
// bare system text, and the callers record the path beside it.
std::string system_message(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
    return error.what();
}

// Writes one file of the reset, noting it or its failure.
void clear_file(const fs::path& path, std::string_view content, LearningResetResult& result) {
    try {
        write_file_atomic(path, content);
        // Reached only once the write has returned, so a path lands either in `cleared_files` or
        // in `errors`, not in both.
        result.cleared_files.push_back(path.string());
    } catch (const std::exception& error) {
        result.errors.push_back({path.string(), system_message(error)});
    }
}

Json string_list(const std::vector<std::string>& texts) {
    Json list = Json::array();
    for (const std::string& text : texts) list.push_back(text);
    return list;
}

}  // namespace

// "avant reset !" becomes "avant-reset-" and is trimmed to "avant-reset". Hyphens typed by the
// user are kept one by one and end a run, so "a - b" gives "a---b". A slash is replaced too, so a
// label cannot add a folder level to the snapshot path.
std::string clean_snapshot_label(std::string_view label) {
    std::string cleaned;
    bool in_other_run = false;
    for (char c : label) {
        if (snapshot_label_char(c)) {
            cleaned.push_back(c);
            in_other_run = false;
        } else if (!in_other_run) {
            cleaned.push_back('-');
            in_other_run = true;
        }
    }
    const std::size_t first = cleaned.find_first_not_of('-');
    if (first == std::string::npos) return {};
    const std::size_t last = cleaned.find_last_not_of('-');
    return cleaned.substr(first, last - first + 1);
}

std::string learning_snapshot_name(std::int64_t at_ms, const std::optional<std::string>& label) {
    const struct tm parts = local_time_of(at_ms);
    std::string name;
    // `tm_year` counts from 1900 and `tm_mon` from 0: March 2025 is stored as 125 and 2, written
    // "202503". The fixed widths make names sort by local time.
    append_padded(name, parts.tm_year + 1900LL, 4);
    append_padded(name, parts.tm_mon + 1, 2);
    append_padded(name, parts.tm_mday, 2);
    name.push_back('-');
    append_padded(name, parts.tm_hour, 2);
    append_padded(name, parts.tm_min, 2);
    append_padded(name, parts.tm_sec, 2);
    if (label) {
        const std::string cleaned = clean_snapshot_label(*label);
        // A label with nothing left adds no hyphen either, so the name does not end in a bare "-".
        if (!cleaned.empty()) name += "-" + cleaned;
    }
    return name;
}

std::string local_iso_datetime(std::int64_t at_ms) {
    const struct tm parts = local_time_of(at_ms);
    std::string text;
    append_padded(text, parts.tm_year + 1900LL, 4);
    text.push_back('-');
    append_padded(text, parts.tm_mon + 1, 2);
    text.push_back('-');
    append_padded(text, parts.tm_mday, 2);
    text.push_back('T');
    append_padded(text, parts.tm_hour, 2);
    text.push_back(':');
    append_padded(text, parts.tm_min, 2);
    text.push_back(':');
    append_padded(text, parts.tm_sec, 2);
    return text;
}

Json to_json(const LearningSnapshotSource& source) {
    Json map = Json::object();
    json_append_member(map, "source_dir", source.source_dir);
    json_append_member(map, "snapshot_subdir", source.snapshot_subdir);
    json_append_member(map, "files", string_list(source.files));
    return map;
}

Json to_json(const LearningSnapshotResult& result) {
    Json sources = Json::array();
    for (const LearningSnapshotSource& source : result.sources) sources.push_back(to_json(source));
    Json map = Json::object();
    json_append_member(map, "snapshot_dir", result.snapshot_dir);
    json_append_member(map, "source_count", result.source_count);
    json_append_member(map, "copied_file_count", result.copied_file_count);
    json_append_member(map, "sources", std::move(sources));
    return map;
}

Json to_json(const LearningResetResult& result) {
    Json errors = Json::array();
    for (const LearningResetError& error : result.errors) {
        Json entry = Json::object();
        json_append_member(entry, "path", error.path);
        json_append_member(entry, "error", error.error);
        errors.push_back(std::move(entry));
    }
    Json map = Json::object();
    json_append_member(map, "ok", result.ok);
    json_append_member(map, "directories", string_list(result.directories));
    json_append_member(map, "cleared_file_count", result.cleared_file_count);
    json_append_member(map, "cleared_files", string_list(result.cleared_files));
    json_append_member(map, "errors", std::move(errors));
    return map;
}

std::vector<fs::path> learning_data_paths(bool include_legacy, bool existing_only) {
    std::vector<fs::path> paths;
    for (const fs::path& folder : managed_data_dirs(include_legacy, existing_only)) {
        for (std::string_view name : LEARNING_DATA_FILES) {
            fs::path path = folder / name;
            std::error_code ec;
            // The error code keeps a failed status check from throwing; such a file is left out as
            // if absent.
            if (existing_only && !fs::exists(path, ec)) continue;
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

LearningSnapshotResult snapshot_learning_state(const std::optional<std::string>& label, bool include_legacy) {
    const fs::path data_dir = user_data_dir();
    // Made within the same second with the same label, the folder is the same one: it is reused and its files are
    // replaced.
    const fs::path snapshot_dir = data_dir / TRACKED_DATA_DIRS[0] / learning_snapshot_name(now_ms(), label);
    fs::create_directories(snapshot_dir);

    LearningSnapshotResult result;
    result.snapshot_dir = snapshot_dir.string();
    int position = 0;
    for (const fs::path& folder : managed_data_dirs(include_legacy, true)) {
        ++position;
        // Must run before the files are listed: the fold can write the data file of a folder that
        // held only a journal, which would otherwise be skipped.
        fold_learning_journal(folder);

        LearningSnapshotSource source;
        for (std::string_view name : LEARNING_DATA_FILES) {
            std::error_code ec;
            if (fs::is_regular_file(folder / name, ec)) source.files.emplace_back(name);
        }
        // A folder without learning files keeps its number: numbers can have gaps.
        if (source.files.empty()) continue;

        std::string subdir;
        // The number keeps subfolders apart when two managed folders share the same last name.
        append_padded(subdir, position, 2);
        subdir += "-" + folder.filename().string();
        const fs::path target = snapshot_dir / subdir;
        fs::create_directories(target);
        for (const std::string& name : source.files) copy_keeping_time(folder / name, target / name);

        source.source_dir = folder.string();
        source.snapshot_subdir = std::move(subdir);
        result.copied_file_count += static_cast<std::int64_t>(source.files.size());
        result.sources.push_back(std::move(source));
    }
    result.source_count = static_cast<std::int64_t>(result.sources.size());

    Json sources = Json::array();
    for (const LearningSnapshotSource& source : result.sources) sources.push_back(to_json(source));
    Json manifest = Json::object();
    // The clock is read again after the copies, so this can be later than the time in the folder's
    // name.
    json_append_member(manifest, "created_at", local_iso_datetime(now_ms()));
    json_append_member(manifest, "snapshot_dir", result.snapshot_dir);
    json_append_member(manifest, "sources", std::move(sources));
    write_file_atomic(snapshot_dir / LEARNING_MANIFEST_NAME, dump_json_indented(manifest));
    return result;
}

LearningResetResult reset_learning_state_files(bool include_legacy) {
    LearningResetResult result;
    std::vector<fs::path> folders = managed_data_dirs(include_legacy, true);
    if (managed_data_dirs(false, true).empty()) {
        // The data folder is missing: it is created and cleared first. When it cannot be, its error is recorded and
        // the other folders are still cleared.
        try {
            // Asking without `existing_only` is what creates the data folder; inserting it in
            // front makes it the first one handled.
            folders.insert(folders.begin(), managed_data_dirs(false, false).front());
        } catch (const fs::filesystem_error& error) {
            const std::string path = error.path1().string();
            result.directories.push_back(path);
            result.errors.push_back({path, error.code().message()});
        }
    }

    for (const fs::path& folder : folders) {
        result.directories.push_back(folder.string());
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            result.errors.push_back({folder.string(), ec.message()});
            // The folder stays listed in `directories`, but its files are not tried.
            continue;
        }
        // Files that did not exist are created as well, so `cleared_file_count` counts writes, not
        // files that held something. Data files get an empty JSON object, while a journal gets
        // zero bytes, which the snapshot's fold takes as nothing to do.
        for (std::string_view name : LEARNING_DATA_FILES) clear_file(folder / name, EMPTY_LEARNING_FILE_TEXT, result);
        for (std::string_view name : LEARNING_RUNTIME_FILES) clear_file(folder / name, "", result);
    }
    result.cleared_file_count = static_cast<std::int64_t>(result.cleared_files.size());
    result.ok = result.errors.empty();
    return result;
}

}  // namespace morlisse
