// The rules of composition that need no display: the smallest change that turns the buffer's text into the
// engine's rendering, the word as typed that an event will leave active, how many characters the composition's
// rewind and Ctrl+Backspace take back, and the status line every part of the window writes.
//
//   plan_minimal_edit("le chat", "le chats");     // {prefix 7, old_end 7, new_end 8}: insert "s" at 7
//   status_line("composition", "keep", "saisie_effacee", std::nullopt, std::nullopt);
//       // "composition | keep | saisie_effacee"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/engine/analysis_vocabulary.hpp"
#include "morlisse/learning/learning_file.hpp"
#include "morlisse/records/models.hpp"

namespace ostrane {

// The change that makes `current` read `target`: delete [prefix, old_end) and insert target's [prefix, new_end) at
// prefix. The common prefix and the common suffix never overlap. `replace_all` when the two texts share neither a
// first nor a last character (the whole text is replaced); `unchanged` when they are equal.
struct MinimalEdit {
    bool unchanged = false;
    bool replace_all = false;
    std::int64_t prefix = 0;
    std::int64_t old_end = 0;
    std::int64_t new_end = 0;

    bool operator==(const MinimalEdit&) const = default;
};
// The same change with its stretches also in bytes of the UTF-8 texts. It is found on the bytes, the common prefix
// first and then the common suffix, both cut back to whole characters; only the changed stretch and the suffix are
// counted in characters, so a key at the end of a long text costs a comparison of its bytes, never a decoding.
// `current_chars` is the length of `current` in characters.
struct TextEdit {
    MinimalEdit chars;
    std::size_t byte_prefix = 0;
    std::size_t byte_old_end = 0;
    std::size_t byte_new_end = 0;
};
TextEdit plan_text_edit(std::string_view current, std::string_view target, std::int64_t current_chars);
MinimalEdit plan_minimal_edit(std::string_view current, std::string_view target);

// The active word as typed once the event has run: for "char", the state's word as typed (its preview form when it
// has one) followed by the character; for "delimiter", that word alone; otherwise, or without a state, "".
std::string preview_source_for_event(const morlisse::EngineState* state, std::string_view kind,
                                     std::string_view value);

// Characters that Ctrl+Backspace takes off the end of the text: the trailing white space, then the characters that
// are not white space before it.
std::int64_t ctrl_backspace_count(std::u32string_view text);

// ---- Status line --------------------------------------------------------------------------------------------------

inline constexpr std::string_view MODE_COMPOSITION = "composition";
inline constexpr std::string_view MODE_EDITION = "\u00e9dition";
inline constexpr std::string_view MODE_RECOMPOSITION = "recomposition";

// The mode the status line names: a recomposition in progress, else edition, else composition.
std::string_view status_mode_name(bool recomposition_active, bool edit_mode);

// The action the status line names for what the window did itself (an engine result names its own), in the engine's
// words: nothing changed in the text, or a menu of suggestions was opened.
inline constexpr std::string_view STATUS_KEEP = morlisse::action_text(morlisse::DecisionAction::keep);
inline constexpr std::string_view STATUS_SUGGEST = morlisse::action_text(morlisse::DecisionAction::suggest);

// "{mode} | {action} | {reason}", then " | {latency} ms" for an engine result and " | Tab: {suggestion}" while a
// suggestion is shown. The latency is written in its shortest form with at least one decimal (12.0, 0.734).
std::string status_line(std::string_view mode, std::string_view action, std::string_view reason,
                        std::optional<double> latency_ms, const std::optional<std::string>& visible_suggestion);

// The status reason for learning files set aside or not written, by file name, one entry per file joined by ", ":
// "fichier_apprentissage_mis_de_cote:quoted_entities.json>quoted_entities.json.damaged-20250101T120000" (the copy
// after ">"), "fichier_apprentissage_intact:learned_corrections.json" (damaged, left as it is),
// "apprentissage_non_enregistre:learned_corrections.journal.jsonl" (a write failed).
std::string learning_file_problems_reason(const std::vector<morlisse::LearningFileProblem>& problems);

// What the editor shows while the engine loads, and when it could not load.
std::string startup_buffer_text(std::string_view message);
std::string boot_failure_status(std::string_view message);
std::string boot_failure_buffer_text(std::string_view message);

}  // namespace ostrane
