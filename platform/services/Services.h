#pragma once
// Wiring of the store and the outside services into a run of the game.
//
//   eng::services::Install(engine, dataDir);   // at start-up, before the first scene
//   std::cout << eng::services::PrintPrefs(dataDir).dump(2);   // --print-prefs
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/core/Engine.h"

namespace eng::services {

// Opens the settings store and the outbox in `dataDir` (made if missing) and adds
// "prefs" (every stored key and its value at the end of the run) and "events"
// (what the analytics and app-event clients sent during the run, in order) to
// the engine's run report. Returns false when the store is not durable (it then
// runs in memory; the reason is in the log).
bool Install(Engine& engine, const std::filesystem::path& dataDir);

// {"KEY": value, ...} of the current store, keys sorted. Text that is not valid
// UTF-8 (a key another tool wrote) shows with U+FFFD in its place, so the report
// can always be written.
nlohmann::json PrefsReport();

// The settings saved in `dataDir`, as PrefsReport gives them. Looking changes
// nothing: no directory or database is made when there is none ({} then), and
// a damaged database is reported in the log ({}) and left where it is.
nlohmann::json PrintPrefs(const std::filesystem::path& dataDir);

}  // namespace eng::services
