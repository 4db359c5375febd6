/*
 * Distils engine results into entries and finds them again by position and word. A result passes
 * through the filter first, and only an evaluated one reaches the caller's vector, which is kept
 * in arrival order and trimmed at the front. Lookup depends on that order to prefer recent
 * entries. No state is held here: the vector belongs to the caller.
 */
#include "buildWindows/editor/core/commit_memory.hpp"

#include <string>

#include "morlisse/base/utf8.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

namespace {

std::int64_t integer_or(const morlisse::Json& map, const char* key, std::int64_t fallback) {
    const auto found = map.find(key);
    if (found == map.end() || !found->is_number_integer()) return fallback;
    return found->get<std::int64_t>();
}

}  // namespace

std::optional<CommitDiagnosticsEntry> commit_diagnostics_entry(const morlisse::EventResult& result) {
    const morlisse::Json diagnostics = result.diagnostics.is_object() ? result.diagnostics : morlisse::Json::object();
    const auto evaluated = diagnostics.find("commit_evaluated");
    // The type is tested before the value is read, so a number or a string under this key counts
    // as not evaluated.
    if (evaluated == diagnostics.end() || !evaluated->is_boolean() || !evaluated->get<bool>()) return std::nullopt;
    CommitDiagnosticsEntry entry;
    // A missing or non-integer offset becomes -1, which no lookup can match, since lookups refuse
    // a negative left and need right above it.
    entry.start = integer_or(diagnostics, "commit_text_start", -1);
    entry.end = integer_or(diagnostics, "commit_text_end", -1);
    const auto token = diagnostics.find("committed_token");
    if (token != diagnostics.end() && token->is_string()) entry.token = token->get<std::string>();
    entry.action = result.action;
    entry.reason = result.reason;
    entry.confidence = result.confidence;
    entry.diagnostics = diagnostics;
    return entry;
}

void remember_commit_diagnostics(std::vector<CommitDiagnosticsEntry>& memory, const morlisse::EventResult& result) {
    std::optional<CommitDiagnosticsEntry> entry = commit_diagnostics_entry(result);
    if (!entry) return;
    memory.push_back(std::move(*entry));
    if (memory.size() > COMMIT_DIAGNOSTICS_LIMIT) {
        // At 201 entries this erases one; a longer vector passed in is also cut down to 200.
        memory.erase(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(memory.size() -
                                                                                  COMMIT_DIAGNOSTICS_LIMIT));
    }
}

std::optional<CommitDiagnosticsEntry> historical_commit_diagnostics(const std::vector<CommitDiagnosticsEntry>& memory,
                                                                    std::u32string_view text, std::int64_t left,
                                                                    std::int64_t right, std::string_view token) {
    // These bounds must hold before the substr below, where a negative left cast to an unsigned
    // size would become a huge position.
    if (left < 0 || right > static_cast<std::int64_t>(text.size()) || right <= left) return std::nullopt;
    const std::string key = morlisse::surface_form_key(token);
    const std::string span_key = morlisse::surface_form_key(morlisse::utf8_encode(
        text.substr(static_cast<std::size_t>(left), static_cast<std::size_t>(right - left))));
    if (span_key != key) return std::nullopt;
    // Walks from the back, so of two commits on the same span the later one is returned, as a copy
    // that outlives any trimming of the memory.
    for (auto entry = memory.rbegin(); entry != memory.rend(); ++entry) {
        if (entry->start == left && entry->end == right && morlisse::surface_form_key(entry->token) == key) {
            return *entry;
        }
    }
    return std::nullopt;
}

}  // namespace ostrane
