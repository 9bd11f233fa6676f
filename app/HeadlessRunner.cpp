#include "HeadlessRunner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>

#include "GameSetup.h"
#include "PlaySession.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/input/InputScript.h"
#include "platform/input/Touch.h"

namespace app {

namespace {
// Recorded steps are floats (0.01 is a hair under 0.01), so a length reached
// in their time is reached within a millionth of it.
double Slack(double seconds) { return 1e-6 * std::max(1.0, seconds); }

constexpr double kLevelTimeLimitSeconds = PlaySession::kLevelTimeLimitSeconds;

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

RunOutcome RunHeadless(const RunOptions& options, std::ostream& out, std::ostream& err, const FrameHook& afterFrame) {
    RunOutcome outcome;
    const bool stopAtLevelEnds = options.levels.has_value() || options.untilLevelEnd;
    const int32_t levelsWanted = options.levels.value_or(1);
    const bool lengthGiven = options.frames || options.seconds || stopAtLevelEnds;
    if (!lengthGiven && options.input.empty()) {
        err << "stackrun: a headless run needs --frames N, --seconds S, --levels N, --until-level-end or a recorded "
               "--input session\n"
            << Usage();
        outcome.exitCode = 2;
        return outcome;
    }
    eng::Engine engine;
    const GameSetup setup = BeginRun(engine, options);
    if (!setup.dataFolderInUse.empty()) {
        err << "stackrun: " << setup.dataFolderInUse << "; close it first, or give another --data-dir\n";
        outcome.exitCode = kExitDataFolderInUse;
        return outcome;
    }
    eng::Touch& touch = eng::Touch::Install(engine);

    // Scripted fingers; a recorded session also gives every frame's time step,
    // and replaying with those steps puts each event on the frame it was
    // recorded in, so the session ends as it did.
    std::optional<eng::InputScriptPlayer> script;
    if (!options.input.empty()) {
        bool ok = false;
        eng::InputScript session = eng::LoadInputSession(options.input, &ok);
        if (!ok) {
            err << "stackrun: could not read the input script " << options.input << "\n";
            outcome.exitCode = 2;
            return outcome;
        }
        script.emplace(std::move(session));
    }
    const bool replaySteps = script && script->HasSteps();

    const int32_t sceneIndex = ResolveScene(engine, options.scene);
    if (sceneIndex < 0) {
        err << "stackrun: no scene '" << options.scene << "' in the build list\n" << Usage();
        outcome.exitCode = 2;
        return outcome;
    }

    const bool explicitLength = options.frames || options.seconds;
    // On recorded steps a frame is not 1/fps long: lengths in seconds are
    // then kept by the simulated time itself, in the loop.
    constexpr int64_t kUnbounded = std::numeric_limits<int64_t>::max();
    int64_t frames = options.frames.value_or(kUnbounded);
    if (options.seconds && !replaySteps) {
        const int64_t bySeconds = static_cast<int64_t>(std::ceil(*options.seconds * options.fps - 1e-6));
        frames = std::min(frames, bySeconds);
    }
    if (!explicitLength && stopAtLevelEnds)
        frames = replaySteps ? kUnbounded
                             : static_cast<int64_t>(std::ceil(levelsWanted * kLevelTimeLimitSeconds * options.fps));
    else if (!explicitLength && replaySteps)
        frames = script->StepCount();  // a recorded session runs as long as it was played
    if (!explicitLength && !stopAtLevelEnds && !replaySteps) {
        err << "stackrun: " << options.input << " has no frame steps; give the run a length (--frames N, --seconds S)\n";
        outcome.exitCode = 2;
        return outcome;
    }
    const float fixedDt = 1.0f / options.fps;

    PlaySession session(engine, options);
    std::string stopReason = explicitLength || (replaySteps && !stopAtLevelEnds) ? "length" : "time-limit";

    const auto wallStart = std::chrono::steady_clock::now();
    engine.LoadSceneNow(sceneIndex);
    double now = 0;
    int64_t ran = 0;
    while (ran < frames) {
        // Past the end of a recording the run goes on at the fixed step.
        const std::optional<float> recorded = replaySteps ? script->Step(ran) : std::nullopt;
        const float dt = recorded ? *recorded : fixedDt;
        const double frameEnd = replaySteps ? now + dt : static_cast<double>(ran + 1) / options.fps;
        // Events stamped up to the end of this frame (or recorded in it) reach
        // the game in its input phase; the focus changes of the frame run now,
        // before its step, as they did in the window.
        if (script) script->Pump(touch, engine, frameEnd);
        engine.Step(dt);
        if (afterFrame) afterFrame(engine);
        now = frameEnd;
        ++ran;
        if (!session.AfterFrame(dt, now)) {
            stopReason = session.StopReason();
            break;
        }
        if (replaySteps && options.seconds && now >= *options.seconds - Slack(*options.seconds)) break;  // stopReason stays "length"
        if (!explicitLength && session.OutOfTime(now)) break;  // stopReason stays "time-limit"
    }
    engine.ApplicationQuit();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    nlohmann::json& r = outcome.report;
    r["frames"] = ran;
    r["simulated_seconds"] = now;
    r["wall_seconds"] = wall;
    r["realtime_factor"] = wall > 0 ? now / wall : 0.0;
    r["fps"] = options.fps;
    r["replayed_steps"] = replaySteps ? script->StepCount() : 0;
    r["seed"] = options.seed;
    r["autoplay"] = options.autoplay;
    r["stop_reason"] = stopReason;
    r["scene"] = engine.activeScene().name();
    r["scene_index"] = engine.activeScene().buildIndex();
    r["screen"] = {options.screenWidth, options.screenHeight};
    engine.WriteReport(r);
    r["levels"] = session.Tracker().ToJson();
    r["log_errors"] = eng::Log::ErrorCount();
    r["log_warnings"] = eng::Log::WarningCount();

    if (stopReason == "time-limit") {
        err << "stackrun: " << session.Tracker().Ended() << " of " << levelsWanted << " level(s) ended; gave up after "
            << kLevelTimeLimitSeconds << " simulated seconds without a level end\n";
        outcome.exitCode = 1;
    }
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
