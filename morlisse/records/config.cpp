/*
 * Lays a caller's options over the built-in defaults to give a complete engine configuration, and
 * writes such a configuration out as a JSON object. Building runs in a fixed order: plain settings
 * first, with the candidate limit checked among them, then the store paths, whose defaults may
 * reach the file system. The two halves share no state beyond the record itself. A new setting has
 * to be added by hand to the options, the record, the merge and the JSON output.
 */
#include "morlisse/records/config.hpp"

#include <stdexcept>

#include "morlisse/records/paths.hpp"

namespace morlisse {

// The fresh record already holds the defaults from its member initializers, so each value_or falls
// back on the field it assigns and no default is repeated here. With only vocab_n = 310000 given,
// vocab_n becomes 310000 and frequency_wordlist stays "best".
EngineConfig EngineConfig::make(const EngineConfigOptions& options) {
    EngineConfig config;
    config.vocab_n = options.vocab_n.value_or(config.vocab_n);
    config.frequency_wordlist = options.frequency_wordlist.value_or(config.frequency_wordlist);
    config.use_system_lexicon = options.use_system_lexicon.value_or(config.use_system_lexicon);
    config.symspell_max_edit_distance = options.symspell_max_edit_distance.value_or(config.symspell_max_edit_distance);
    config.symspell_dict_edit_distance =
        options.symspell_dict_edit_distance.value_or(config.symspell_dict_edit_distance);
    config.symspell_prefix_len = options.symspell_prefix_len.value_or(config.symspell_prefix_len);
    config.max_candidates = options.max_candidates.value_or(config.max_candidates);
    // Every candidate list is cut to this length: 0 would empty them all, and a negative cut has no meaning.
    if (config.max_candidates < 1) {
        // Throwing here, ahead of the path defaults, means a rejected configuration leaves no data
        // folder behind. A value of 0 gives the message "max_candidates must be at least 1: 0".
        throw std::invalid_argument("max_candidates must be at least 1: " + std::to_string(config.max_candidates));
    }
    config.max_prefix_len = options.max_prefix_len.value_or(config.max_prefix_len);
    config.min_chars_for_suggestion = options.min_chars_for_suggestion.value_or(config.min_chars_for_suggestion);
    config.min_chars_for_inline_apply = options.min_chars_for_inline_apply.value_or(config.min_chars_for_inline_apply);
    // A threshold of 0.0 counts as given and replaces the 0.72 default, since value_or tests
    // presence and not the value.
    config.inline_apply_threshold = options.inline_apply_threshold.value_or(config.inline_apply_threshold);
    config.commit_apply_threshold = options.commit_apply_threshold.value_or(config.commit_apply_threshold);
    config.suggest_threshold = options.suggest_threshold.value_or(config.suggest_threshold);
    config.gray_zone = options.gray_zone.value_or(config.gray_zone);
    config.fast_backspace_window_ms = options.fast_backspace_window_ms.value_or(config.fast_backspace_window_ms);
    config.accept_learn_window_ms = options.accept_learn_window_ms.value_or(config.accept_learn_window_ms);
    // An explicit false survives for the same reason, which is how grammar, on by default, gets
    // turned off.
    config.enable_grammar = options.enable_grammar.value_or(config.enable_grammar);
    // A path given is used as given; only a missing one resolves the data folder (and may create it), in field
    // order, so a configuration with all four paths never touches the file system.
    config.learned_store_path =
        options.learned_store_path ? *options.learned_store_path : default_learned_store_path();
    config.completion_store_path =
        options.completion_store_path ? *options.completion_store_path : default_completion_store_path();
    config.entity_store_path = options.entity_store_path ? *options.entity_store_path : default_entity_store_path();
    config.span_rewrite_store_path =
        options.span_rewrite_store_path ? *options.span_rewrite_store_path : default_span_rewrite_store_path();
    return config;
}

// Keys are literals matching the field names, so renaming a field does not rename its key.
Json EngineConfig::as_dict() const {
    Json dict = Json::object();
    json_append_member(dict, "vocab_n", vocab_n);
    json_append_member(dict, "frequency_wordlist", frequency_wordlist);
    json_append_member(dict, "use_system_lexicon", use_system_lexicon);
    json_append_member(dict, "symspell_max_edit_distance", symspell_max_edit_distance);
    json_append_member(dict, "symspell_dict_edit_distance", symspell_dict_edit_distance);
    json_append_member(dict, "symspell_prefix_len", symspell_prefix_len);
    json_append_member(dict, "max_candidates", max_candidates);
    json_append_member(dict, "max_prefix_len", max_prefix_len);
    json_append_member(dict, "min_chars_for_suggestion", min_chars_for_suggestion);
    json_append_member(dict, "min_chars_for_inline_apply", min_chars_for_inline_apply);
    json_append_member(dict, "inline_apply_threshold", inline_apply_threshold);
    json_append_member(dict, "commit_apply_threshold", commit_apply_threshold);
    json_append_member(dict, "suggest_threshold", suggest_threshold);
    json_append_member(dict, "gray_zone", gray_zone);
    json_append_member(dict, "fast_backspace_window_ms", fast_backspace_window_ms);
    json_append_member(dict, "accept_learn_window_ms", accept_learn_window_ms);
    json_append_member(dict, "enable_grammar", enable_grammar);
    // Paths are written as held: a record built without make has them empty, and nothing is
    // resolved here.
    json_append_member(dict, "learned_store_path", learned_store_path);
    json_append_member(dict, "completion_store_path", completion_store_path);
    json_append_member(dict, "entity_store_path", entity_store_path);
    json_append_member(dict, "span_rewrite_store_path", span_rewrite_store_path);
    return dict;
}

}  // namespace morlisse
