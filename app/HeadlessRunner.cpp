#include "HeadlessRunner.h"

#include <chrono>
#include <optional>
#include <cmath>
#include <fstream>
#include <iostream>

#include "GameSetup.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/input/InputScript.h"
#include "platform/input/Touch.h"

namespace app {
namespace {

// Build index named by --scene: a number, or a scene name from the build list.
int32_t ResolveScene(const eng::Engine& engine, const std::string& scene) {
    if (scene.empty()) return 0;
    bool numeric = !scene.empty();
    for (char c : scene) numeric = numeric && c >= '0' && c <= '9';
    if (numeric) {
        const long v = std::strtol(scene.c_str(), nullptr, 10);
        return v >= 0 && static_cast<size_t>(v) < engine.BuildList().size() ? static_cast<int32_t>(v) : -1;
    }
    return engine.BuildIndexOf(scene);
}

}  // namespace

RunOutcome RunHeadless(const RunOptions& options, std::ostream& out, std::ostream& err) {
    RunOutcome outcome;
    if (!options.frames && !options.seconds) {
        err << "stackrun: a headless run needs --frames N or --seconds S\n" << Usage();
        outcome.exitCode = 2;
        return outcome;
    }
    eng::Log::ResetCounts();
    eng::Random::InitState(options.seed);
    eng::Engine engine;
    engine.screen().width = options.screenWidth;
    engine.screen().height = options.screenHeight;
    eng::Touch& touch = eng::Touch::Install(engine);
    InstallGame(engine);

    std::optional<eng::InputScriptPlayer> script;
    if (!options.input.empty()) {
        bool ok = false;
        std::vector<eng::ScriptedTouch> events = eng::LoadInputScript(options.input, &ok);
        if (!ok) {
            err << "stackrun: could not read the input script " << options.input << "\n";
            outcome.exitCode = 2;
            return outcome;
        }
        script.emplace(std::move(events));
    }

    const int32_t sceneIndex = ResolveScene(engine, options.scene);
    if (sceneIndex < 0) {
        err << "stackrun: no scene '" << options.scene << "' in the build list\n" << Usage();
        outcome.exitCode = 2;
        return outcome;
    }

    int64_t frames = options.frames.value_or(0);
    if (options.seconds) {
        const int64_t bySeconds = static_cast<int64_t>(std::ceil(*options.seconds * options.fps - 1e-6));
        frames = options.frames ? std::min(frames, bySeconds) : bySeconds;
    }
    const float dt = 1.0f / options.fps;

    const auto wallStart = std::chrono::steady_clock::now();
    engine.LoadSceneNow(sceneIndex);
    for (int64_t i = 0; i < frames; ++i) {
        // Events stamped up to the end of this frame reach the game in its input phase.
        if (script) script->Pump(touch, static_cast<double>(i + 1) / options.fps);
        engine.Step(dt);
    }
    engine.ApplicationQuit();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    nlohmann::json& r = outcome.report;
    r["frames"] = frames;
    r["simulated_seconds"] = static_cast<double>(frames) / options.fps;
    r["wall_seconds"] = wall;
    r["fps"] = options.fps;
    r["seed"] = options.seed;
    r["scene"] = engine.activeScene().name();
    r["scene_index"] = engine.activeScene().buildIndex();
    r["screen"] = {options.screenWidth, options.screenHeight};
    engine.WriteReport(r);
    r["log_errors"] = eng::Log::ErrorCount();
    r["log_warnings"] = eng::Log::WarningCount();

    if (options.report) {
        const std::string text = r.dump(2) + "\n";
        if (*options.report == "-") {
            out << text;
        } else {
            std::ofstream f(*options.report, std::ios::binary | std::ios::trunc);
            f << text;
            if (!f) {
                err << "stackrun: could not write the report to " << *options.report << "\n";
                outcome.exitCode = 1;
            }
        }
    }
    return outcome;
}

}  // namespace app
