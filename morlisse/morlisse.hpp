// The core library's top level: the entry points a program names.
//
// Each entry point lives in its own module and the library is linked statically, so a program pulls in only the
// objects it uses: one that uses only the projection parts links neither the engine with its word lists nor the
// semantic search.
//
//   #include "morlisse/morlisse.hpp"
//   morlisse::EngineConfig config = morlisse::EngineConfig::make();
#pragma once

#include "morlisse/records/config.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/semantic_local_core/config.hpp"
#include "morlisse/semantic_local_core/engine.hpp"
