#pragma once
// Small helpers of the runner tests: a scratch data folder per test, and runs
// of the game headless on the shipped content.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/HeadlessRunner.h"
#include "app/RunOptions.h"
#include "platform/core/Log.h"

namespace apptest {

// A fresh folder per test (removed afterwards), so runs never touch the
// player's saved game and never see each other's.
class ScratchDir {
public:
    ScratchDir() {
        m_Path = std::filesystem::temp_directory_path() /
                 ("stackrun-app-" + std::to_string(::getpid()) + "-" + std::to_string(s_Next++));
        std::filesystem::remove_all(m_Path);
        std::filesystem::create_directories(m_Path);
    }
    ~ScratchDir() { std::filesystem::remove_all(m_Path); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return m_Path; }
    std::string str() const { return m_Path.string(); }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::filesystem::path p = m_Path / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

private:
    std::filesystem::path m_Path;
    static inline int s_Next = 0;
};

inline std::filesystem::path ShippedAssets() { return std::filesystem::path(STACKRUN_SOURCE_DIR) / "assets"; }
inline bool HaveShippedContent() { return std::filesystem::exists(ShippedAssets() / "build.json"); }

// A headless run on the shipped content with its own data folder.
inline app::RunOptions GameOptions(const ScratchDir& data) {
    app::RunOptions o;
    o.headless = true;
    o.dataDir = (data.path() / "data").string();
    o.assets = ShippedAssets().string();
    return o;
}

struct Run {
    int exitCode = 0;
    nlohmann::json report;
    std::string out, err;
};

inline Run RunGame(const app::RunOptions& o) {
    eng::Log::SetEcho(false);
    std::ostringstream out, err;
    app::RunOutcome r = app::RunHeadless(o, out, err);
    return {r.exitCode, std::move(r.report), out.str(), err.str()};
}

}  // namespace apptest
