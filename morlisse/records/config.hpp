// EngineConfig: the correction engine's configuration record. Every field has a default; the four learning-file
// paths, when not given, are computed in the per-user data folder (which resolves and creates that folder).
//
//   EngineConfig config = EngineConfig::make({.vocab_n = 310000, .frequency_wordlist = "large"});
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "morlisse/base/json_io.hpp"

namespace morlisse {

// The fields a caller may name when building an EngineConfig; anything left empty takes its default.
struct EngineConfigOptions {
    std::optional<std::int64_t> vocab_n;
    std::optional<std::string> frequency_wordlist;
    std::optional<bool> use_system_lexicon;
    std::optional<std::int64_t> symspell_max_edit_distance;
    std::optional<std::int64_t> symspell_dict_edit_distance;
    std::optional<std::int64_t> symspell_prefix_len;
    std::optional<std::int64_t> max_candidates;
    std::optional<std::int64_t> max_prefix_len;
    std::optional<std::int64_t> min_chars_for_suggestion;
    std::optional<std::int64_t> min_chars_for_inline_apply;
    std::optional<double> inline_apply_threshold;
    std::optional<double> commit_apply_threshold;
    std::optional<double> suggest_threshold;
    std::optional<double> gray_zone;
    std::optional<std::int64_t> fast_backspace_window_ms;
    std::optional<std::int64_t> accept_learn_window_ms;
    std::optional<bool> enable_grammar;
    std::optional<std::string> learned_store_path;
    std::optional<std::string> completion_store_path;
    std::optional<std::string> entity_store_path;
    std::optional<std::string> span_rewrite_store_path;
};

struct EngineConfig {
    std::int64_t vocab_n = 120000;
    std::string frequency_wordlist = "best";
    bool use_system_lexicon = false;
    std::int64_t symspell_max_edit_distance = 2;
    std::int64_t symspell_dict_edit_distance = 3;
    std::int64_t symspell_prefix_len = 7;
    std::int64_t max_candidates = 16;
    std::int64_t max_prefix_len = 12;
    std::int64_t min_chars_for_suggestion = 3;
    std::int64_t min_chars_for_inline_apply = 4;
    double inline_apply_threshold = 0.72;
    double commit_apply_threshold = 0.42;
    double suggest_threshold = 0.22;
    double gray_zone = 0.1;
    std::int64_t fast_backspace_window_ms = 1200;
    std::int64_t accept_learn_window_ms = 1800;
    bool enable_grammar = true;
    std::string learned_store_path;
    std::string completion_store_path;
    std::string entity_store_path;
    std::string span_rewrite_store_path;

    // Builds a configuration from the named fields; the paths not given are computed in the data folder, in field
    // order (each may throw the data folder's I/O error). All four paths given: the file system is not touched.
    // A max_candidates below 1 throws std::invalid_argument before any path is resolved.
    static EngineConfig make(const EngineConfigOptions& options = {});

    // Every field name to its value, in field order (21 members).
    Json as_dict() const;

    bool operator==(const EngineConfig&) const = default;
};

}  // namespace morlisse
