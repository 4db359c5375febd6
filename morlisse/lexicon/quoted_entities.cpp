// Quoted entities: the words the user protected between double braces, counted in quoted_entities.json, read back
// when another instance changed the file, pruned when the lexicon learned them or they became too short. The file is
// a learning file like the stores' (LearningFile): a damaged one is moved aside as "<file>.damaged-<time>" before
// anything is written over it, and that, like a write that fails, is kept for the programs to show.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/learning/learning_file.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/numbers.hpp"

namespace morlisse {

namespace {

// A count as the file gives it: a number, or a text that reads as one. Anything else, and a value that is not
// finite (which could not be written back as JSON), counts 1; a count is never below 1.
double read_count(const Json& value) {
    double count = 1.0;
    if (value.is_number()) {
        count = value.get<double>();
    } else if (value.is_boolean()) {
        count = value.get<bool>() ? 1.0 : 0.0;
    } else if (value.is_string()) {
        count = parse_real(value.get_ref<const std::string&>()).value_or(1.0);
    }
    if (!std::isfinite(count)) return 1.0;
    return std::max(count, 1.0);
}

// The text form of an element of an array of names.
std::string element_name(const Json& element) {
    if (element.is_string()) return element.get<std::string>();
    if (element.is_boolean()) return element.get<bool>() ? "True" : "False";
    if (element.is_null()) return "None";
    if (element.is_number_integer()) return dump_json_compact(element);
    if (element.is_number_float()) return format_real(element.get<double>());
    return dump_json_compact(element);
}

// A quoted word that may be kept as an entity, whatever the lexicon holds: not too short, no short word, and no
// longer than any word (such a token is no word to protect).
bool entity_shape(std::string_view surface, std::string_view key) {
    return !surface.empty() && !key.empty() && utf8_length(key) >= 3 && !is_split_short_word(surface) &&
           !longer_than_any_word(surface);
}

void add_entity(EntityCounts& counts, std::string_view name, double count) {
    std::string surface = token_surface(name);
    if (surface.empty()) return;
    auto it = counts.find(std::string_view(surface));
    if (it == counts.end()) {
        counts.emplace(std::move(surface), count);
    } else if (count > it->second) {
        it.value() = count;
    }
}

// The entries of a parsed entity file: an object of objects with "count", an object of counts, or an array of
// names.
EntityCounts entity_counts_of(const Json& document) {
    EntityCounts counts;
    if (document.is_object()) {
        for (const auto& [name, value] : document.items()) {
            if (value.is_object()) {
                const Json* count = json_find(value, "count");
                add_entity(counts, name, count ? read_count(*count) : 1.0);
            } else {
                add_entity(counts, name, read_count(value));
            }
        }
    } else if (document.is_array()) {
        for (const Json& element : document) add_entity(counts, element_name(element), 1.0);
    }
    return counts;
}

// Any other top level is no entity file: the file is damaged.
std::string entity_document_check(const Json& document) {
    return document.is_object() || document.is_array() ? std::string()
                                                       : std::string("la racine n'est ni un objet ni un tableau");
}

Json entity_document(const EntityCounts& counts) {
    std::vector<std::pair<std::string_view, double>> entries;
    entries.reserve(counts.size());
    for (const auto& [surface, count] : counts) entries.emplace_back(surface, count);
    // Code-point order is UTF-8 byte order, which std::string_view compares.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json document = Json::object();
    for (const auto& [surface, count] : entries) {
        Json member = Json::object();
        member["count"] = static_cast<double>(count);
        json_append_member(document, std::string(surface), std::move(member));
    }
    return document;
}

}  // namespace

EntityCounts LexiconStore::_parse_entity_counts(std::string_view text) {
    try {
        return entity_counts_of(parse_json(text));
    } catch (const std::exception&) {
        return {};
    }
}

EntityCounts LexiconStore::_load_entity_counts(const std::filesystem::path& path) {
    if (path.empty()) return {};
    std::optional<std::string> bytes = read_file_bytes(path);
    if (!bytes) return {};
    return _parse_entity_counts(*bytes);
}

std::string LexiconStore::_format_entity_counts(const EntityCounts& counts) {
    return dump_json_indented(entity_document(counts));
}

std::int64_t LexiconStore::_path_mtime_ns(const std::filesystem::path& path) {
    return path.empty() ? 0 : file_mtime_ns(path);
}

void LexiconStore::publish_entities(EntityCounts counts) {
    auto snapshot = std::make_shared<EntitySnapshot>();
    snapshot->keys.reserve(counts.size());
    for (const auto& [surface, count] : counts) snapshot->keys.push_back(normalized_token(surface));
    snapshot->counts = std::move(counts);
    entities_.store(std::shared_ptr<const EntitySnapshot>(std::move(snapshot)), std::memory_order_release);
}

void LexiconStore::load_entities_locked() {
    // A damaged file is moved aside (and reported) before anything writes over it; the memory then starts empty.
    entity_file_->load(
        entity_document_check, [this](const Json& document) { publish_entities(entity_counts_of(document)); },
        [this] { publish_entities({}); }, /*keep_on_failure=*/false);
}

void LexiconStore::save_entities_locked() {
    // Replaced atomically: a crash or a full disk leaves the previous file, never a truncated one.
    if (entity_file_) entity_file_->write(entity_document(entity_snapshot()->counts));
}

void LexiconStore::_save_entities() {
    std::lock_guard lock(entity_mutex_);
    save_entities_locked();
}

std::int64_t LexiconStore::_entity_store_mtime_ns() const {
    std::lock_guard lock(entity_mutex_);
    return entity_file_ ? entity_file_->remembered_mtime_ns() : 0;
}

bool LexiconStore::maybe_reload_entities() {
    std::lock_guard lock(entity_mutex_);
    if (!entity_file_ || !entity_file_->changed_on_disk()) return false;
    load_entities_locked();
    return true;
}

std::vector<LearningFileProblem> LexiconStore::entity_file_problems() const {
    // The problems keep their own lock; the file itself is never replaced once built.
    return entity_file_ ? entity_file_->problems().list() : std::vector<LearningFileProblem>{};
}

std::size_t LexiconStore::entity_file_problem_count() const {
    return entity_file_ ? entity_file_->problems().count() : 0;
}

bool LexiconStore::observe_entity(std::string_view token) {
    std::string surface;
    std::string key;
    token_surface_and_key(token, surface, key);
    if (!entity_shape(surface, key)) return false;

    std::lock_guard lock(entity_mutex_);
    auto snapshot = entity_snapshot();
    const bool known = snapshot->counts.contains(std::string_view(surface));
    // A word of the lexicon (or an unaccented form of one) needs no protection.
    if (!known && (surface_zipf.contains(std::string_view(surface)) || word_zipf.contains(std::string_view(key)))) {
        return false;
    }
    EntityCounts counts = snapshot->counts;
    auto it = counts.find(std::string_view(surface));
    if (it == counts.end()) {
        counts.emplace(std::move(surface), 1.0);
    } else {
        it.value() = it->second + 1.0;
    }
    publish_entities(std::move(counts));
    try {
        save_entities_locked();
    } catch (const std::exception&) {
        // The count stays in memory; the file and its remembered time keep their previous state.
    }
    return true;
}

std::int64_t LexiconStore::prune_entities() {
    std::lock_guard lock(entity_mutex_);
    auto snapshot = entity_snapshot();
    EntityCounts counts = snapshot->counts;
    std::size_t index = 0;
    std::vector<bool> doomed(counts.size(), false);
    for (const auto& [surface, count] : snapshot->counts) {
        const std::string& key = snapshot->keys[index];
        doomed[index] = !entity_shape(surface, key) || surface_zipf.contains(std::string_view(surface)) ||
                        word_zipf.contains(std::string_view(key));
        ++index;
    }
    index = 0;
    const std::size_t removed = erase_if_ordered(counts, [&](const std::string&, double) { return doomed[index++]; });
    if (removed == 0) return 0;
    publish_entities(std::move(counts));
    try {
        save_entities_locked();
    } catch (const std::exception&) {
    }
    return static_cast<std::int64_t>(removed);
}

void LexiconStore::clear_entities() {
    std::lock_guard lock(entity_mutex_);
    publish_entities({});
    try {
        save_entities_locked();
    } catch (const std::exception&) {
    }
}

std::int64_t LexiconStore::total_entities() const {
    return static_cast<std::int64_t>(entity_snapshot()->counts.size());
}

double LexiconStore::total_entity_observations() const {
    double total = 0.0;
    for (const auto& [surface, count] : entity_snapshot()->counts) total += count;
    return total;
}

}  // namespace morlisse
