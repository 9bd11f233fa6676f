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
    int32_t screenWidth = 720;           // --screen WxH (also --window WxH)
    int32_t screenHeight = 1280;
    std::string assets;                  // content folder; empty: the default one

    // Tools that run instead of the game.
    bool validate = false;                    // check content files and exit
    std::vector<std::string> validatePaths;   // files or folders; empty: every file
    bool printPrefs = false;                  // print the saved settings and exit

    // Playing.
    bool autoplay = false;                    // the autopilot plays through finger events
    std::optional<int32_t> levels;            // play this many levels in a row, then stop
    bool untilLevelEnd = false;               // stop a second after the first game over

    // Window player.
    bool fullscreen = false;
    std::string record;                       // write finger events and frame steps here
    std::string screenshot;                   // write this frame to a PNG and exit
    std::optional<int64_t> screenshotFrame;   // the frame --screenshot takes (default: the first drawn)
};

struct ParseResult {
    RunOptions options;
    std::string error;  // non-empty when the arguments were bad
};

ParseResult ParseArgs(const std::vector<std::string>& args);
std::string Usage();

}  // namespace app
