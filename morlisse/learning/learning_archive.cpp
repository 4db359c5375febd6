#include "morlisse/learning/learning_archive.hpp"

#include <pwd.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/clock.hpp"
#include "morlisse/base/failure_text.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/learning/learned_file_ops.hpp"
#include "morlisse/records/paths.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t LEARNING_FILE_COUNT = LEARNING_DATA_FILES.size();
// The member older span-rewrite files wrap their whole map under.
constexpr std::string_view SPAN_REWRITE_WRAPPER_KEY = "learned_span_corrections";

// ---- Paths ------------------------------------------------------------------------------------------------------

fs::path user_path(const std::string& text) { return fs::absolute(fs::path(expand_user(text))); }

// ---- libzip owners and errors -----------------------------------------------------------------------------------

struct ZipDiscard {
    void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
    void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

// What a ZIP failure of the library's own says, in French; nothing for one whose text is the library's alone.
const char* french_zip_reason(int code) {
    switch (code) {
        case ZIP_ER_NOZIP: return "ce n'est pas une archive ZIP";
        case ZIP_ER_INCONS: return "archive incohérente";
        case ZIP_ER_CRC: return "somme de contrôle fausse";
        case ZIP_ER_COMPNOTSUPP: return "méthode de compression non prise en charge";
        case ZIP_ER_ENCRNOTSUPP: return "chiffrement non pris en charge";
        case ZIP_ER_EOF: return "fin de fichier prématurée";
        case ZIP_ER_MEMORY: return "mémoire insuffisante";
        case ZIP_ER_NOENT: return "fichier introuvable";
        default: return nullptr;
    }
}

// A system failure (errno) becomes a std::system_error (its what() ends with the system's reason), anything else a
// LearningArchiveError: "{context}: {reason}", in French where the library's code is known.
[[noreturn]] void throw_zip_error(const zip_error_t* error, const std::string& context) {
    // zip_error_strerror needs a mutable error; a copy keeps the caller's untouched.
    zip_error_t copy;
    zip_error_init(&copy);
    zip_error_set(&copy, zip_error_code_zip(error), zip_error_code_system(error));
    const char* french = french_zip_reason(zip_error_code_zip(&copy));
    const std::string message = context + ": " + (french != nullptr ? french : zip_error_strerror(&copy));
    const bool system = zip_error_system_type(&copy) == ZIP_ET_SYS && zip_error_code_system(&copy) != 0;
    const int system_code = zip_error_code_system(&copy);
    zip_error_fini(&copy);
    if (system) throw std::system_error(std::error_code(system_code, std::generic_category()), context);
    throw LearningArchiveError(message);
}

// Opens the archive through a file source, which keeps the system's error number of a failed open or read.
ZipArchive open_archive(const fs::path& path, int flags, const std::string& context) {
    zip_error_t error;
    zip_error_init(&error);
    ZipArchive archive;
    if (zip_source_t* file = zip_source_file_create(path.c_str(), 0, -1, &error)) {
        archive.reset(zip_open_from_source(file, flags, &error));
        if (!archive) zip_source_free(file);
    }
    if (!archive) {
        try {
            throw_zip_error(&error, context + path.string());
        } catch (...) {
            zip_error_fini(&error);
            throw;
        }
    }
    zip_error_fini(&error);
    return archive;
}

// ---- Export -----------------------------------------------------------------------------------------------------

// The data folder's file as it is, or "{}" and a newline when it is missing. A file that exists but cannot be read
// is an I/O error: exporting an empty store in its place would lose it at the next import.
std::string learning_file_bytes(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return std::string(EMPTY_LEARNING_FILE_TEXT);
    if (ec) throw fs::filesystem_error("cannot examine learning file", path, ec);
    std::optional<std::string> bytes = read_file_bytes(path);
    if (!bytes) {
        throw fs::filesystem_error("cannot read learning file", path, std::make_error_code(std::errc::io_error));
    }
    return std::move(*bytes);
}

void add_deflated_entry(zip_t* archive, std::string_view name, const std::string& bytes, const fs::path& destination) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const std::string context = "écriture de l'archive impossible: " + destination.string();
    if (source == nullptr) throw_zip_error(zip_get_error(archive), context);
    const zip_int64_t index = zip_file_add(archive, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        throw_zip_error(zip_get_error(archive), context);
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0) {
        throw_zip_error(zip_get_error(archive), context);
    }
}

// ---- Import -----------------------------------------------------------------------------------------------------

// The entry's bytes, at most LEARNING_ARCHIVE_MAX_ENTRY_BYTES: the size the archive declares is checked first, and
// the inflated bytes are counted as they come, since a crafted archive can declare a small size and inflate to
// gigabytes.
std::string read_entry(zip_t* archive, zip_uint64_t index, std::string_view name, const fs::path& archive_path) {
    const std::string where = "l'entrée " + std::string(name) + " de l'archive " + archive_path.string();
    const std::string too_large = where + " dépasse " +
                                  std::to_string(LEARNING_ARCHIVE_MAX_ENTRY_BYTES / (1024 * 1024)) +
                                  " Mio une fois décompressée";
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) {
        throw_zip_error(zip_get_error(archive), "lecture impossible de " + where);
    }
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > LEARNING_ARCHIVE_MAX_ENTRY_BYTES) {
        throw LearningArchiveError(too_large);
    }
    ZipFile file(zip_fopen_index(archive, index, 0));
    if (!file) throw_zip_error(zip_get_error(archive), "lecture impossible de " + where);

    std::string bytes;
    std::array<char, 65536> buffer;
    for (;;) {
        const zip_int64_t count = zip_fread(file.get(), buffer.data(), buffer.size());
        if (count < 0) {
            throw_zip_error(zip_file_get_error(file.get()), "lecture impossible de " + where);
        }
        if (count == 0) break;
        if (bytes.size() + static_cast<std::uint64_t>(count) > LEARNING_ARCHIVE_MAX_ENTRY_BYTES) {
            throw LearningArchiveError(too_large);
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return bytes;
}

// The entry of that exact bare name; nothing when the archive has none. Names are compared whole, so "x/name" or
// "../name" never stands for "name".
std::optional<zip_uint64_t> locate_entry(zip_t* archive, std::string_view name) {
    const zip_int64_t index = zip_name_locate(archive, std::string(name).c_str(), 0);
    if (index < 0) return std::nullopt;
    return static_cast<zip_uint64_t>(index);
}

Json parse_entry_json(std::string_view bytes, std::string_view name) {
    if (!utf8_is_valid(bytes)) {
        throw std::invalid_argument("l'entrée " + std::string(name) + " de l'archive n'est pas du texte UTF-8");
    }
    try {
        return parse_json(bytes);
    } catch (const JsonParseError& error) {
        throw std::invalid_argument("l'entrée " + std::string(name) + " de l'archive n'est pas du JSON valide (" +
                                    failure_text(error) + ")");
    }
}

std::string learned_corrections_problem(const Json& document) {
    if (!document.is_object()) return "la racine n'est pas un objet";
    try {
        auto files = std::make_shared<MemoryLearnedFileOps>();
        const fs::path path = fs::path("/learning-archive-check") / LEARNING_DATA_FILES[0];
        files->put(path, dump_json_indented(document));
        LearnedCorrectionStore store(path, files);
        const LearnedStoreLoadResult loaded = store.last_load_result();
        if (loaded.snapshot_damaged || loaded.skipped_records > 0) {
            return loaded.snapshot_error.empty() ? std::string("enregistrements de forme invalide") : loaded.snapshot_error;
        }
    } catch (const std::exception& error) {
        return failure_text(error);
    }
    return {};
}

Json to_json_list(const std::vector<LearningArchiveFile>& files) {
    Json list = Json::array();
    for (const LearningArchiveFile& file : files) list.push_back(to_json(file));
    return list;
}

}  // namespace

// ---- Shapes -----------------------------------------------------------------------------------------------------

std::string learning_entry_shape_problem(std::string_view file_name, const Json& document) {
    if (file_name == LEARNING_DATA_FILES[0]) return learned_corrections_problem(document);
    if (file_name == LEARNING_DATA_FILES[1]) {
        return document.is_object() ? std::string() : std::string("la racine n'est pas un objet");
    }
    if (file_name == LEARNING_DATA_FILES[2]) {
        // The entity memory reads an object of entity -> count, and the list of names of older files.
        return document.is_object() || document.is_array() ? std::string()
                                                           : std::string("la racine n'est pas un objet");
    }
    if (file_name == LEARNING_DATA_FILES[3]) {
        if (!document.is_object()) return "la racine n'est pas un objet";
        const Json* wrapped = json_find(document, SPAN_REWRITE_WRAPPER_KEY);
        if (wrapped != nullptr && !wrapped->is_object()) {
            return "le membre " + std::string(SPAN_REWRITE_WRAPPER_KEY) + " n'est pas un objet";
        }
        return {};
    }
    return {};
}

// ---- Result maps ------------------------------------------------------------------------------------------------

Json to_json(const LearningArchiveFile& file) {
    Json map = Json::object();
    json_append_member(map, "name", file.name);
    json_append_member(map, "size", file.size);
    return map;
}

Json to_json(const LearningExportResult& result) {
    Json map = Json::object();
    json_append_member(map, "ok", result.ok);
    json_append_member(map, "archive_path", result.archive_path);
    json_append_member(map, "source_dir", result.source_dir);
    json_append_member(map, "file_count", result.file_count);
    json_append_member(map, "files", to_json_list(result.files));
    return map;
}

Json to_json(const LearningImportResult& result) {
    Json restored = Json::array();
    for (const std::string& path : result.restored_files) restored.push_back(path);
    Json map = Json::object();
    json_append_member(map, "ok", result.ok);
    json_append_member(map, "archive_path", result.archive_path);
    json_append_member(map, "canonical_dir", result.canonical_dir);
    json_append_member(map, "restored_file_count", result.restored_file_count);
    json_append_member(map, "restored_files", std::move(restored));
    json_append_member(map, "reset", to_json(result.reset));
    json_append_member(map, "manifest", result.manifest);
    return map;
}

// ---- Export -----------------------------------------------------------------------------------------------------

LearningExportResult export_learning_archive(const std::string& destination) {
    const fs::path data_dir = user_data_dir();
    // Everything learned goes into the archive: a non-empty journal is folded into the snapshot file first.
    const fs::path journal = data_dir / LEARNING_RUNTIME_FILES[0];
    std::error_code ec;
    if (fs::is_regular_file(journal, ec) && fs::file_size(journal, ec) > 0 && !ec) {
        LearnedCorrectionStore store(data_dir / LEARNING_DATA_FILES[0]);
        store.checkpoint();
    }

    const fs::path archive_path = user_path(destination);
    if (archive_path.has_parent_path()) fs::create_directories(archive_path.parent_path());

    // The buffers stay in place until the archive is closed: libzip reads them only then.
    std::array<std::string, LEARNING_FILE_COUNT + 1> contents;
    LearningExportResult result;
    result.archive_path = archive_path.string();
    result.source_dir = data_dir.string();
    for (std::size_t i = 0; i < LEARNING_FILE_COUNT; ++i) {
        contents[i] = learning_file_bytes(data_dir / LEARNING_DATA_FILES[i]);
        result.files.push_back({std::string(LEARNING_DATA_FILES[i]), static_cast<std::int64_t>(contents[i].size())});
    }
    result.file_count = static_cast<std::int64_t>(result.files.size());

    Json manifest = Json::object();
    json_append_member(manifest, "created_at", local_iso_datetime(now_ms()));
    json_append_member(manifest, "version", EXPORT_ARCHIVE_VERSION);
    json_append_member(manifest, "source_dir", result.source_dir);
    json_append_member(manifest, "files", to_json_list(result.files));
    contents[LEARNING_FILE_COUNT] = dump_json_indented(manifest);

    // The archive is written to a temporary file beside the destination and renamed over it when closed.
    ZipArchive archive = open_archive(archive_path, ZIP_CREATE | ZIP_TRUNCATE, "création de l'archive impossible: ");
    for (std::size_t i = 0; i < LEARNING_FILE_COUNT; ++i) {
        add_deflated_entry(archive.get(), LEARNING_DATA_FILES[i], contents[i], archive_path);
    }
    add_deflated_entry(archive.get(), LEARNING_MANIFEST_NAME, contents[LEARNING_FILE_COUNT], archive_path);
    if (zip_close(archive.get()) != 0) {
        throw_zip_error(zip_get_error(archive.get()), "écriture de l'archive impossible: " + archive_path.string());
    }
    archive.release();  // closed: nothing left to discard
    return result;
}

// ---- Import -----------------------------------------------------------------------------------------------------

LearningImportResult import_learning_archive(const std::string& source) {
    const fs::path archive_path = user_path(source);
    std::error_code ec;
    if (!fs::exists(archive_path, ec)) {
        throw fs::filesystem_error("cannot open learning archive", archive_path,
                                   ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    }

    // libzip opens an empty file as an archive without entries, which would reset all the learning: an empty file
    // (a download that failed, a file cut to nothing) is not an archive.
    if (fs::is_regular_file(archive_path, ec) && fs::file_size(archive_path, ec) == 0 && !ec) {
        throw LearningArchiveError("ouverture de l'archive impossible: " + archive_path.string() +
                                   ": fichier vide, ce n'est pas une archive ZIP");
    }
    ZipArchive archive = open_archive(archive_path, ZIP_RDONLY | ZIP_CHECKCONS, "ouverture de l'archive impossible: ");

    // Every check comes before anything is changed.
    LearningImportResult result;
    result.archive_path = archive_path.string();
    result.manifest = nullptr;
    if (auto index = locate_entry(archive.get(), LEARNING_MANIFEST_NAME)) {
        result.manifest = parse_entry_json(read_entry(archive.get(), *index, LEARNING_MANIFEST_NAME, archive_path),
                                           LEARNING_MANIFEST_NAME);
    }
    std::array<std::string, LEARNING_FILE_COUNT> texts;
    for (std::size_t i = 0; i < LEARNING_FILE_COUNT; ++i) {
        const std::string_view name = LEARNING_DATA_FILES[i];
        Json document = Json::object();
        if (auto index = locate_entry(archive.get(), name)) {
            const std::string bytes = read_entry(archive.get(), *index, name, archive_path);
            if (!bytes.empty()) document = parse_entry_json(bytes, name);
        }
        if (std::string problem = learning_entry_shape_problem(name, document); !problem.empty()) {
            throw std::invalid_argument("l'entrée " + std::string(name) + " de l'archive ne peut pas être restaurée (" +
                                        problem + "); rien n'a été changé");
        }
        texts[i] = dump_json_indented(document) + "\n";
    }
    archive.reset();

    // The data folder is made before the reset, so that a folder that cannot be made changes nothing either.
    const fs::path data_dir = user_data_dir();
    result.canonical_dir = data_dir.string();
    result.reset = reset_learning_state_files(true);

    for (std::size_t i = 0; i < LEARNING_FILE_COUNT; ++i) {
        const fs::path path = data_dir / LEARNING_DATA_FILES[i];
        try {
            write_file_atomic(path, texts[i]);
        } catch (const std::system_error& failure) {
            // The system's reason ends what(): failure_text gives it in French.
            std::string message =
                "restauration impossible de " + path.string() + ", les fichiers d'apprentissage ont été réinitialisés";
            if (result.restored_files.empty()) {
                message += " et aucun n'a été restauré";
            } else {
                message += "; restaurés avant l'échec:";
                for (const std::string& restored : result.restored_files) message += " " + restored;
            }
            throw LearningRestoreError(failure.code(), message, result.restored_files, path.string());
        }
        result.restored_files.push_back(path.string());
    }
    result.restored_file_count = static_cast<std::int64_t>(result.restored_files.size());
    return result;
}

}  // namespace morlisse
