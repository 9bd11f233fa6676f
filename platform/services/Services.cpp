/*
 * Opens the settings store and the outbox for a run and turns their contents into JSON for the
 * report.
 */
#include "Services.h"

#include <system_error>

#include "Outbox.h"
#include "platform/store/PlayerPrefs.h"

namespace eng::services {
namespace fs = std::filesystem;

bool Install(Engine& engine, const fs::path& dataDir) {
    // Only the settings store decides the result; an outbox that fails to open does not change it.
    bool durable = PlayerPrefs::OpenDataDir(dataDir);
    Outbox::OpenDataDir(dataDir);
    // The lambda reads both stores when it is called, not at installation.
    engine.AddReportWriter([](nlohmann::json& report) {
        report["prefs"] = PrefsReport();
        report["events"] = EventsReport();
    });
    return durable;
}

namespace {
// A copy whose texts are all valid UTF-8: writing JSON refuses anything else.
nlohmann::json ValidUtf8(const nlohmann::json& j) {
    // Invalid bytes are replaced while writing, and parsing that text gives a value that a plain
    // dump() accepts.
    return nlohmann::json::parse(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
}  // namespace

nlohmann::json PrefsReport() {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : PlayerPrefs::All()) out[key] = value;
    return ValidUtf8(out);
}

nlohmann::json PrintPrefs(const fs::path& dataDir) {
    auto store = PrefsStore::OpenReadOnly(dataDir);
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : store->All()) out[key] = value;
    return ValidUtf8(out);
}

}  // namespace eng::services
