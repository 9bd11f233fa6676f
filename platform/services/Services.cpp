#include "Services.h"

#include <system_error>

#include "Outbox.h"
#include "platform/store/PlayerPrefs.h"

namespace eng::services {
namespace fs = std::filesystem;

bool Install(Engine& engine, const fs::path& dataDir) {
    bool durable = PlayerPrefs::OpenDataDir(dataDir);
    Outbox::OpenDataDir(dataDir);
    engine.AddReportWriter([](nlohmann::json& report) {
        report["prefs"] = PrefsReport();
        report["events"] = EventsReport();
    });
    return durable;
}

nlohmann::json PrefsReport() {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : PlayerPrefs::All())
        out[key] = value;
    return out;
}

nlohmann::json PrintPrefs(const fs::path& dataDir) {
    std::error_code ec;
    if (!fs::exists(dataDir / "prefs.db", ec)) return nlohmann::json::object();
    auto store = PrefsStore::Open(dataDir);
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : store->All()) out[key] = value;
    return out;
}

}  // namespace eng::services
