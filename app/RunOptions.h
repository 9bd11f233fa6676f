#pragma once
// Command-line options of the stackrun executable.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct RunOptions {
    bool headless = false;
    bool help = false;
    float fps = 60.0f;                   // simulated frames per second, headless
    std::optional<int64_t> frames;       // stop after this many frames
    std::optional<double> seconds;       // or after this much simulated time
    std::string scene;                   // name or build index; empty: index 0
    uint64_t seed = 1;
    std::string dataDir;                 // empty: the platform default
    std::optional<std::string> report;   // file, or "-" for standard output
    std::string input;                   // scripted finger events (JSON lines), headless
    int32_t screenWidth = 720;           // --screen WxH
    int32_t screenHeight = 1280;
};

struct ParseResult {
    RunOptions options;
    std::string error;  // non-empty when the arguments were bad
};

ParseResult ParseArgs(const std::vector<std::string>& args);
std::string Usage();

}  // namespace app
