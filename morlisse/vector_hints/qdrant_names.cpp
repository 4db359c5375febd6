/*
 * Turns a logical collection name into the name used on the server. The raw prefix comes from the
 * caller or, failing that, from the environment at each call, and is cleaned in one place before
 * it is joined to the logical name with an underscore, so a single name and the whole map agree
 * for the same input. Nothing is cached here.
 */
#include "morlisse/vector_hints/qdrant_names.hpp"

#include <cstdlib>

#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

// Inner underscores stay: "__a_b_" gives "a_b", and a text made only of underscores gives an empty
// one.
std::string trim_underscores(std::string_view text) {
    const auto first = text.find_first_not_of('_');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of('_');
    return std::string(text.substr(first, last - first + 1));
}

bool only_blanks_and_underscores(std::string_view text) {
    for (char32_t c : utf8_decode(text)) {
        if (c != U'_' && !is_white_space(c)) return false;
    }
    return true;
}

// An empty prefix must add no underscore, or the bare logical names would change.
std::string name_with_prefix(std::string_view logical_name, const std::string& prefix) {
    if (prefix.empty()) return std::string(logical_name);
    std::string name = prefix;
    name.push_back('_');
    name.append(logical_name);
    return name;
}

}  // namespace

std::string collection_prefix(std::optional<std::string_view> explicit_prefix) {
    std::string raw;
    if (explicit_prefix) {
        raw = std::string(*explicit_prefix);
    } else if (const char* value = std::getenv("CAMBORIN_QDRANT_COLLECTION_PREFIX"); value != nullptr) {
        raw = value;
    }
    // Blanks are cut once, before the underscores: "_ demo" keeps its inner blank.
    std::string prefix = trim_underscores(trim_ws(raw));
    // What is left of " _ _ " is a lone blank: made only of blanks and underscores, it names nothing.
    if (only_blanks_and_underscores(prefix)) prefix.clear();
    return prefix;
}

std::string collection_name(std::string_view logical_name, std::optional<std::string_view> explicit_prefix) {
    return name_with_prefix(logical_name, collection_prefix(explicit_prefix));
}

OrderedMap<std::string, std::string> collection_map(std::optional<std::string_view> explicit_prefix) {
    // Cleaned once for the whole map, so its names share one reading of the environment.
    const std::string prefix = collection_prefix(explicit_prefix);
    OrderedMap<std::string, std::string> names;
    for (std::string_view logical : LOGICAL_QDRANT_COLLECTIONS) {
        names.emplace(std::string(logical), name_with_prefix(logical, prefix));
    }
    return names;
}

}  // namespace morlisse
