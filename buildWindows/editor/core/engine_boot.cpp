/*
 * Translates two editor options into an engine configuration and hands out the function that
 * constructs the engine. A replacement builder sits in one process-wide slot, read and written
 * under a mutex, so it can be swapped while other threads ask for it.
 */
#include "buildWindows/editor/core/engine_boot.hpp"

#include <mutex>

#include "morlisse/records/paths.hpp"

namespace ostrane {

namespace {

std::shared_ptr<morlisse::RealTimeEngine> build_default(const morlisse::EngineConfig& config) {
    return std::make_shared<morlisse::RealTimeEngine>(morlisse::RealTimeEngineOptions{.config = config});
}

std::mutex builder_mutex;
// Empty stands for build_default; both accessors make that substitution, so callers receive a
// callable builder.
EngineBuilder builder_in_use;

}  // namespace

morlisse::EngineConfig editor_engine_config(bool bigdico_enabled, bool grammar_enabled) {
    morlisse::EngineConfigOptions options;
    options.learned_store_path = (morlisse::user_data_dir() / "learned_corrections.json").string();
    options.vocab_n = bigdico_enabled ? 310000 : 120000;
    options.frequency_wordlist = bigdico_enabled ? "large" : "best";
    options.use_system_lexicon = bigdico_enabled;
    options.enable_grammar = grammar_enabled;
    return morlisse::EngineConfig::make(options);
}

EngineBuilder current_engine_builder() {
    const std::lock_guard hold(builder_mutex);
    // Returns a copy, so the slow construction runs after the lock is released.
    return builder_in_use ? builder_in_use : EngineBuilder(&build_default);
}

EngineBuilder use_engine_builder(EngineBuilder builder) {
    const std::lock_guard hold(builder_mutex);
    EngineBuilder previous = builder_in_use ? builder_in_use : EngineBuilder(&build_default);
    builder_in_use = std::move(builder);
    return previous;
}

}  // namespace ostrane
