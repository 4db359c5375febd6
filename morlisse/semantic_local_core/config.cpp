/*
 * Builds the semantic search settings and moves them to and from a JSON file. make lays down
 * defaults, some taken from the environment and the data folder, and lets every option that was
 * given override them; normalize then cleans lists, texts and numbers. load passes a file through
 * options_from_json, make and normalize, and save writes what as_dict returns. The FIELDS table
 * ties a setting's name to its member in the config and in the options, so reading, building and
 * writing share one list. make does not normalize, so code that calls it directly has to do so
 * before relying on the ranges.
 */
#include "morlisse/semantic_local_core/config.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <variant>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/records/paths.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

namespace fs = std::filesystem;

namespace {

using Config = LocalSemanticConfig;
using Options = LocalSemanticConfigOptions;

// Each pair names one setting twice: the plain member of the config and the optional one of the
// options, where an empty optional means not given. The three pair types are distinct so that
// options_from_json can choose the conversion by type.
struct TextMembers {
    std::string Config::*field;
    std::optional<std::string> Options::*option;
};
struct ListMembers {
    std::vector<std::string> Config::*field;
    std::optional<std::vector<std::string>> Options::*option;
};
struct NumberMembers {
    std::int64_t Config::*field;
    std::optional<std::int64_t> Options::*option;
};

// One row of FIELDS. The table's size is written out, so a new setting needs both a row and a
// larger size. A size above the number of rows would leave null member pointers, which make would
// then follow.
struct Field {
    std::string_view name;
    std::variant<TextMembers, ListMembers, NumberMembers> members;
};

// The settings in field order: the order of the file's members and of as_dict.
const std::array<Field, 20> FIELDS{{
    {"profile_name", TextMembers{&Config::profile_name, &Options::profile_name}},
    {"semantic_version", TextMembers{&Config::semantic_version, &Options::semantic_version}},
    {"collection_name", TextMembers{&Config::collection_name, &Options::collection_name}},
    {"roots", ListMembers{&Config::roots, &Options::roots}},
    {"allowed_extensions", ListMembers{&Config::allowed_extensions, &Options::allowed_extensions}},
    {"excluded_dirs", ListMembers{&Config::excluded_dirs, &Options::excluded_dirs}},
    {"max_file_size_bytes", NumberMembers{&Config::max_file_size_bytes, &Options::max_file_size_bytes}},
    {"max_chunk_chars", NumberMembers{&Config::max_chunk_chars, &Options::max_chunk_chars}},
    {"chunk_overlap_lines", NumberMembers{&Config::chunk_overlap_lines, &Options::chunk_overlap_lines}},
    {"max_pdf_pages", NumberMembers{&Config::max_pdf_pages, &Options::max_pdf_pages}},
    {"max_doc_chars", NumberMembers{&Config::max_doc_chars, &Options::max_doc_chars}},
    {"max_query_chars", NumberMembers{&Config::max_query_chars, &Options::max_query_chars}},
    {"index_batch_size", NumberMembers{&Config::index_batch_size, &Options::index_batch_size}},
    {"embedding_backend", TextMembers{&Config::embedding_backend, &Options::embedding_backend}},
    {"embedding_model", TextMembers{&Config::embedding_model, &Options::embedding_model}},
    {"hashed_vector_size", NumberMembers{&Config::hashed_vector_size, &Options::hashed_vector_size}},
    {"qdrant_urls", ListMembers{&Config::qdrant_urls, &Options::qdrant_urls}},
    {"ollama_urls", ListMembers{&Config::ollama_urls, &Options::ollama_urls}},
    {"settings_path", TextMembers{&Config::settings_path, &Options::settings_path}},
    {"state_path", TextMembers{&Config::state_path, &Options::state_path}},
}};

// Applied by normalize to one number. Only an exact 0 takes zero_becomes; a negative value goes to
// the floor, so a max_chunk_chars of -5 becomes 300, not 1200.
struct NumberRule {
    std::int64_t Config::*field;
    std::int64_t zero_becomes;  // an absent value or 0 becomes this
    std::int64_t floor;
};

// Holds a row for each number in FIELDS; one left out would keep zero and negative values.
// zero_becomes is never below floor, so a second pass changes nothing.
const std::array<NumberRule, 8> NUMBER_RULES{{
    {&Config::max_file_size_bytes, 2000000, 1024},
    {&Config::max_chunk_chars, 1200, 300},
    {&Config::chunk_overlap_lines, 0, 0},
    {&Config::max_pdf_pages, 0, 0},
    {&Config::index_batch_size, 8, 1},
    {&Config::max_doc_chars, 4000, 200},
    {&Config::max_query_chars, 500, 60},
    {&Config::hashed_vector_size, 256, 64},
}};

constexpr std::string_view LOOPBACK_QDRANT_URL = "http://127.0.0.1:6333";
constexpr std::string_view LOOPBACK_OLLAMA_URL = "http://127.0.0.1:11434";

// A variable's value as it stands (set to the empty text counts as set); nothing when unset.
std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied at once, because a later change to the environment may invalidate the text that
    // getenv points to.
    return std::string(value);
}

// Only loopback endpoints are built in: a server elsewhere is reached only when the settings or the environment
// name it.
std::vector<std::string> default_qdrant_urls() {
    // QDRANT_URL takes the place of the loopback address, whereas default_ollama_urls adds the
    // loopback address in every case.
    std::vector<std::string> urls{environment_variable("QDRANT_URL").value_or(std::string(LOOPBACK_QDRANT_URL))};
    if (auto fallback = environment_variable("QDRANT_FALLBACK_URL")) urls.push_back(*fallback);
    return urls;
}

std::vector<std::string> default_ollama_urls() {
    std::vector<std::string> urls;
    for (const char* name : {"OLLAMA_EMBED_URL", "OLLAMA_API_URL", "OLLAMA_URL"}) {
        // An unset variable leaves an empty entry, which unique_urls drops later. Until normalize
        // has run, the list may hold such entries.
        urls.push_back(environment_variable(name).value_or(""));
    }
    urls.emplace_back(LOOPBACK_OLLAMA_URL);
    return urls;
}

// The two iterators select the vector's range constructor, which builds one string from each view.
template <std::size_t N>
std::vector<std::string> to_strings(const std::array<std::string_view, N>& table) {
    return {table.begin(), table.end()};
}

void push_unique(std::vector<std::string>& list, std::string value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// Compares resolved paths, so "~/docs" and "~/docs/" make one entry, at the place of the first. An
// empty entry is skipped rather than resolved against the current folder.
std::vector<std::string> unique_paths(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    for (const std::string& entry : entries) {
        if (entry.empty()) continue;
        push_unique(out, resolve_user_path(entry).string());
    }
    return out;
}

// "PDF", " pdf " and ".pdf" all give ".pdf". The empty check has to come before front() is read.
std::vector<std::string> normalize_extensions(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    for (const std::string& entry : entries) {
        std::string extension = to_lower(trim_ws(entry));
        if (extension.empty()) continue;
        if (extension.front() != '.') extension.insert(extension.begin(), '.');
        push_unique(out, std::move(extension));
    }
    return out;
}

// Case is kept, unlike in normalize_extensions, so "Build" and "build" stay two entries.
std::vector<std::string> unique_strings(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    for (const std::string& entry : entries) {
        std::string value = trim_ws(entry);
        if (!value.empty()) push_unique(out, std::move(value));
    }
    return out;
}

// Addresses that differ only in closing slashes merge. An entry made of slashes alone ends up
// empty, which is why emptiness is tested after the loop.
std::vector<std::string> unique_urls(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    for (const std::string& entry : entries) {
        std::string url = trim_ws(entry);
        while (!url.empty() && url.back() == '/') url.pop_back();
        if (!url.empty()) push_unique(out, std::move(url));
    }
    return out;
}

// Blank counts as absent: "  " gives the fallback, " alpha " gives "alpha".
std::string stripped_or(const std::string& value, std::string_view fallback) {
    std::string stripped = trim_ws(value);
    return stripped.empty() ? std::string(fallback) : stripped;
}

// Never returns, which lets number_from_json end on a call to it without a return value.
[[noreturn]] void wrong_kind(std::string_view name, std::string_view expected, const Json& value) {
    throw std::invalid_argument("setting " + std::string(name) + " must be " + std::string(expected) + ", not " +
                                dump_json_compact(value));
}

std::string text_from_json(std::string_view name, const Json& value) {
    if (!value.is_string()) wrong_kind(name, "a text", value);
    return value.get<std::string>();
}

// A single entry of another kind refuses the whole list, and the message then shows the complete
// list.
std::vector<std::string> list_from_json(std::string_view name, const Json& value) {
    if (!value.is_array()) wrong_kind(name, "a list of texts", value);
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const Json& entry : value) {
        if (entry.is_null()) {
            out.emplace_back();  // an empty entry, dropped by the normalisation
        } else if (entry.is_string()) {
            out.push_back(entry.get<std::string>());
        } else {
            wrong_kind(name, "a list of texts", value);
        }
    }
    return out;
}

// A whole number as a setting may hold it: an integer, a real (its fraction dropped) or a text of digits.
std::int64_t number_from_json(std::string_view name, const Json& value) {
    if (value.is_number_integer()) {
        // The integer test also holds for unsigned values, and one above the signed maximum would
        // not fit the return type.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            wrong_kind(name, "a whole number", value);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // Truncation goes towards zero: 2.9 gives 2 and -2.9 gives -2. The range must be checked
        // before the cast, which is undefined for a value that does not fit, and NaN needs its own
        // test because it passes both comparisons.
        const double real = std::trunc(value.get<double>());
        // 2^63 itself is not representable, so the upper bound is exclusive.
        if (!std::isfinite(real) || real < -9223372036854775808.0 || real >= 9223372036854775808.0) {
            wrong_kind(name, "a whole number", value);
        }
        return static_cast<std::int64_t>(real);
    }
    if (value.is_string()) {
        if (auto parsed = parse_integer(value.get<std::string>())) return *parsed;
    }
    wrong_kind(name, "a whole number", value);
}

}  // namespace

// Touches the disk: user_data_dir may create the data folder and take over the legacy one, and the
// subfolder is created here. Creation comes before weakly_canonical so that the whole path exists
// when its links are resolved. Throws when the folder cannot be created.
fs::path semantic_local_data_dir() {
    const fs::path folder = user_data_dir() / "semantic_local";
    fs::create_directories(folder);
    return fs::weakly_canonical(folder);
}

fs::path default_settings_path() { return semantic_local_data_dir() / "settings.json"; }

fs::path default_state_path() { return semantic_local_data_dir() / "index_state.json"; }

// Members that are neither set here nor given in the options keep the values of a
// default-constructed config.
LocalSemanticConfig LocalSemanticConfig::make(const LocalSemanticConfigOptions& options) {
    LocalSemanticConfig config;
    config.roots = {home_folder().string()};
    config.allowed_extensions = to_strings(DEFAULT_ALLOWED_EXTENSIONS);
    config.excluded_dirs = to_strings(DEFAULT_EXCLUDED_DIRS);
    if (!options.qdrant_urls) config.qdrant_urls = default_qdrant_urls();
    if (!options.ollama_urls) config.ollama_urls = default_ollama_urls();
    // The default paths are asked for only when needed, because computing one creates folders. The
    // two tests are separate, so a caller who gives settings_path alone still causes the folder
    // for state_path to be created.
    if (!options.settings_path) config.settings_path = default_settings_path().string();
    if (!options.state_path) config.state_path = default_state_path().string();
    for (const Field& field : FIELDS) {
        std::visit(
            [&](const auto& members) {
                // Given means present, not filled: an empty list of roots replaces the home
                // folder, and normalize leaves it empty.
                if (const auto& given = options.*(members.option)) config.*(members.field) = *given;
            },
            field.members);
    }
    return config;
}

// Works in place and returns the object for chaining. embedding_model, settings_path and
// state_path are left as they stand.
LocalSemanticConfig& LocalSemanticConfig::normalize() {
    roots = unique_paths(roots);
    allowed_extensions = normalize_extensions(allowed_extensions);
    excluded_dirs = unique_strings(excluded_dirs);
    qdrant_urls = unique_urls(qdrant_urls);
    ollama_urls = unique_urls(ollama_urls);
    embedding_backend = to_lower(stripped_or(embedding_backend, "ollama"));
    profile_name = stripped_or(profile_name, "default");
    semantic_version = stripped_or(semantic_version, DEFAULT_SEMANTIC_VERSION);
    collection_name = stripped_or(collection_name, DEFAULT_SEMANTIC_VERSION);
    for (const NumberRule& rule : NUMBER_RULES) {
        std::int64_t& value = this->*(rule.field);
        // The zero test has to come before the floor: the other way round, a max_chunk_chars of 0
        // would be raised to 300 and never become 1200.
        if (value == 0) value = rule.zero_becomes;
        value = std::max(value, rule.floor);
    }
    return *this;
}

// Changes the config as well as reading it, since it normalizes first. The object therefore holds
// the cleaned values, appended in the order of FIELDS.
Json LocalSemanticConfig::as_dict() {
    normalize();
    Json object = Json::object();
    for (const Field& field : FIELDS) {
        std::visit([&](const auto& members) { json_append_member(object, std::string(field.name), this->*(members.field)); },
                   field.members);
    }
    return object;
}

// Without a path, writes to the current settings_path. as_dict runs on the way, so saving also
// normalizes this config.
fs::path LocalSemanticConfig::save(const std::optional<fs::path>& path) {
    const fs::path target = resolve_user_path(path ? path->string() : settings_path);
    write_file_atomic(target, dump_json_indented(as_dict()) + "\n", {.sync = true, .create_parents = true});
    // Set after the write, so an exception from it leaves the former path in place. The text just
    // written still holds that former path, which load replaces with the path it reads from.
    settings_path = target.string();
    return target;
}

// Converts the members that are present and leaves the other options unset, so a file may hold
// just some of the settings. The first wrong name or value throws, and no options are returned.
LocalSemanticConfigOptions LocalSemanticConfig::options_from_json(const Json& object) {
    if (!object.is_object()) throw std::invalid_argument("the semantic settings must be a JSON object");
    LocalSemanticConfigOptions options;
    // Named references rather than a structured binding: clang 14 refuses lambdas that capture a binding.
    for (const auto& item : object.items()) {
        const std::string& name = item.key();
        const Json& value = item.value();
        const auto field = std::find_if(FIELDS.begin(), FIELDS.end(), [&](const Field& f) { return f.name == name; });
        if (field == FIELDS.end()) throw std::invalid_argument("unknown semantic setting: " + name);
        // Null counts as not given, so make supplies the default. The name was checked before, so
        // an unknown name is refused even when its value is null.
        if (value.is_null()) continue;
        std::visit(
            [&](const auto& members) {
                using Members = std::decay_t<decltype(members)>;
                // The choice is made at compile time because the three branches assign to
                // different optional types; with a plain if, each would have to compile for every
                // pair type.
                if constexpr (std::is_same_v<Members, TextMembers>) {
                    options.*(members.option) = text_from_json(name, value);
                } else if constexpr (std::is_same_v<Members, ListMembers>) {
                    options.*(members.option) = list_from_json(name, value);
                } else {
                    options.*(members.option) = number_from_json(name, value);
                }
            },
            field->members);
    }
    return options;
}

// A missing file and a blank one both give the defaults, while one that cannot be reached or read
// throws, so a failure is not mistaken for missing settings.
LocalSemanticConfig LocalSemanticConfig::load(const std::optional<fs::path>& path) {
    const fs::path target = resolve_user_path(path ? path->string() : default_settings_path().string());
    std::error_code ec;
    const bool present = fs::exists(target, ec);
    // exists() reports a missing file without an error, so ec is set only when the state of the
    // path could not be determined.
    if (ec) throw fs::filesystem_error("cannot reach the semantic settings file", target, ec);
    if (!present) {
        // Nothing is written to the target here; the settings file appears only when save is
        // called.
        LocalSemanticConfig config = make({.settings_path = target.string()});
        config.normalize();
        return config;
    }
    const std::optional<std::string> text = read_file_bytes(target);
    if (!text) throw std::runtime_error("cannot read the semantic settings file " + target.string());
    const Json document = trim_ws(*text).empty() ? Json::object() : parse_json(*text);
    LocalSemanticConfigOptions options = options_from_json(document);
    // Overrides the settings_path held in the file, so a file that was copied or moved reports the
    // place it was read from, and a later save without a path goes back there.
    options.settings_path = target.string();
    LocalSemanticConfig config = make(options);
    config.normalize();
    return config;
}

}  // namespace morlisse
