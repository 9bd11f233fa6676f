#include "WindowPlay.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>

#include <nlohmann/json.hpp>

#include "GameSetup.h"
#include "PlaySession.h"
#include "framework/game/GameSettingsSource.h"
#include "platform/core/Engine.h"
#include "platform/content/Resources.h"
#include "platform/core/Log.h"
#include "platform/input/InputScript.h"
#include "platform/input/Touch.h"
#include "platform/store/PlayerPrefs.h"
#include "platform/window/WindowRunner.h"

namespace app {
namespace {

const char* kHeadlessHint =
    "--headless and --frames N, --seconds S, --levels N or --until-level-end (with --input FILE, --report FILE)";

int32_t ResolveScene(const eng::Engine& engine, const std::string& scene) {
    if (scene.empty()) return 0;
    bool numeric = true;
    for (char c : scene) numeric = numeric && c >= '0' && c <= '9';
    if (numeric) {
        const long v = std::strtol(scene.c_str(), nullptr, 10);
        return v >= 0 && static_cast<size_t>(v) < engine.BuildList().size() ? static_cast<int32_t>(v) : -1;
    }
    return engine.BuildIndexOf(scene);
}

bool WriteReport(const nlohmann::json& r, const std::string& where, std::ostream& out, std::ostream& err) {
    const std::string text = r.dump(2) + "\n";
    if (where == "-") {
        out << text;
        return true;
    }
    std::ofstream f(where, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) {
        err << "stackrun: could not write the report to " << where << "\n";
        return false;
    }
    return true;
}

}  // namespace

int RunWindowed(const RunOptions& options, std::ostream& out, std::ostream& err) {
    // Ask before loading anything: without a display there is nothing to do.
    std::string why;
    if (!eng::window::DisplayAvailable(&why)) {
        err << "stackrun: no display to open a window on (" << why << "); run headless with " << kHeadlessHint
            << "\n";
        return eng::window::kExitNoDisplay;
    }

    eng::Engine engine;
    const GameSetup setup = BeginRun(engine, options);
    if (!setup.dataFolderInUse.empty()) {
        err << "stackrun: " << setup.dataFolderInUse << "; close it first, or give another --data-dir\n";
        return kExitDataFolderInUse;
    }
    eng::Touch::Install(engine);

    eng::window::WindowOptions w;
    w.width = options.screenWidth;
    w.height = options.screenHeight;
    w.fullscreen = options.fullscreen;
    w.headlessHint = kHeadlessHint;
    if (!options.record.empty()) w.recordFile = options.record;
    if (!options.screenshot.empty()) {
        w.screenshotFile = options.screenshot;
        w.screenshotFrame = options.screenshotFrame.value_or(1);
    }
    if (!options.input.empty()) {
        bool ok = false;
        eng::InputScript script = eng::LoadInputSession(options.input, &ok);
        if (!ok) {
            err << "stackrun: could not read the input script " << options.input << "\n";
            return 2;
        }
        w.input = std::make_shared<eng::InputScriptPlayer>(std::move(script));
    }
    if (options.frames) w.maxFrames = options.frames;
    // A person at the window gets a game that holds while the window is away;
    // a run that ends on its own (a screenshot, a script, the autopilot, a
    // length) runs to its end whatever has the focus.
    w.holdWhenUnfocused = !w.screenshotFile && !w.input && !options.autoplay && !options.frames && !options.seconds;

    const int32_t sceneIndex = ResolveScene(engine, options.scene);
    if (sceneIndex < 0) {
        err << "stackrun: no scene '" << options.scene << "' in the build list\n" << Usage();
        return 2;
    }

    // The sound switch of the crowd mode's manager silences the output,
    // looping sources too (one-shots are already not started while it is off).
    w.soundEnabled = [] { return Velta::Tech::GameSettingsSource::CanPlaySound(); };

    // The same drive as a headless run: level records, the autopilot
    // (--autoplay), next presses between levels (--levels N) and the stop at
    // level ends, read after every frame.
    PlaySession session(engine, options);
    std::string stopReason = "closed";
    int64_t frames = 0;
    w.afterStep = [&](eng::Engine& e) {
        ++frames;
        const double now = e.time().unscaledTime;
        if (!session.AfterFrame(e.time().unscaledDeltaTime, now)) {
            stopReason = session.StopReason();
            return false;
        }
        if (options.seconds && now >= *options.seconds - 1e-9) {
            stopReason = "length";
            return false;
        }
        if (options.frames && frames >= *options.frames) stopReason = "length";
        // As in a headless run: a run waiting for level ends that none reaches
        // gives up, so an unattended window run never waits for ever.
        if (!options.frames && !options.seconds && session.OutOfTime(now)) {
            stopReason = "time-limit";
            return false;
        }
        return true;
    };

    const auto wallStart = std::chrono::steady_clock::now();
    w.assetsFolder = eng::Resources::AssetsRoot();
    w.beforeFirstFrame = [sceneIndex](eng::Engine& e) { e.LoadSceneNow(sceneIndex); };
    int code = eng::window::RunWindowed(engine, w, err);
    // The quit moment has run inside; what is still pending goes to disk now.
    eng::PlayerPrefs::Save();
    if (w.screenshotFile && code == 0) stopReason = "screenshot";
    if (stopReason == "time-limit") {
        err << "stackrun: " << session.Tracker().Ended() << " of " << session.LevelsWanted()
            << " level(s) ended; gave up after " << PlaySession::kLevelTimeLimitSeconds
            << " simulated seconds without a level end\n";
        if (code == 0) code = 1;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    if (code != eng::window::kExitNoDisplay && options.report) {
        nlohmann::json r;
        const double now = engine.time().unscaledTime;
        r["frames"] = frames;
        r["simulated_seconds"] = now;
        r["wall_seconds"] = wall;
        r["realtime_factor"] = wall > 0 ? now / wall : 0.0;
        // The frame rate the window ran at, on average (a headless run's is
        // the fixed one it was given).
        r["fps"] = now > 0 ? static_cast<double>(frames) / now : 0.0;
        r["replayed_steps"] = w.input ? w.input->StepCount() : 0;
        r["seed"] = options.seed;
        r["autoplay"] = options.autoplay;
        r["windowed"] = true;
        r["stop_reason"] = stopReason;
        r["scene"] = engine.activeScene().name();
        r["scene_index"] = engine.activeScene().buildIndex();
        r["screen"] = {engine.screen().width, engine.screen().height};
        engine.WriteReport(r);
        r["levels"] = session.Tracker().ToJson();
        r["log_errors"] = eng::Log::ErrorCount();
        r["log_warnings"] = eng::Log::WarningCount();
        if (!WriteReport(r, *options.report, out, err) && code == 0) code = 1;
    }
    return code;
}

}  // namespace app
