// What the editor's engine start-up does off the main thread: the engine configuration from the editor's options,
// and the construction of the engine (the slow step: the lexicon is built from the word list).
//
//   const morlisse::EngineConfig config = editor_engine_config(false, true);   // standard list, grammar on
//   std::shared_ptr<morlisse::RealTimeEngine> engine = build_editor_engine(config);
//
// `use_engine_builder` replaces how the engine is constructed (tests build it over a small word list, or make it
// slow or fail); every start-up begun afterwards uses the new builder.
#pragma once

#include <functional>
#include <memory>

#include "morlisse/engine/engine.hpp"
#include "morlisse/records/config.hpp"

namespace ostrane {

// `learned_corrections.json` in the data folder; the large list with 310000 words and the system's word lists for
// the large vocabulary, else the standard list of 120000 words; grammar as asked; every other field its default.
// Throws the data folder's error when it cannot be resolved or created.
morlisse::EngineConfig editor_engine_config(bool bigdico_enabled, bool grammar_enabled);

using EngineBuilder = std::function<std::shared_ptr<morlisse::RealTimeEngine>(const morlisse::EngineConfig&)>;

// The builder in use: by default a RealTimeEngine with the configuration and every member built from it.
EngineBuilder current_engine_builder();
// Sets the builder (an empty one restores the default) and gives the previous one.
EngineBuilder use_engine_builder(EngineBuilder builder);

}  // namespace ostrane
