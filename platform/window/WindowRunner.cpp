#include "WindowRunner.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <epoxy/gl.h>

#include "PointerMapping.h"
#include "QuietAlsa.h"
#include "SdlAudioMixer.h"
#include "SessionRecorder.h"
#include "platform/audio/AudioMixer.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/input/InputScript.h"
#include "platform/input/Touch.h"
#include "platform/render/DrawList.h"
#include "platform/render/FrameBuilder.h"
#include "platform/render/GlRenderer.h"
#include "platform/render/RenderReport.h"
#include "platform/render/RenderSettings.h"

namespace eng::window {
namespace {

// Without a usable XDG_RUNTIME_DIR (and no absolute WAYLAND_DISPLAY) no
// Wayland compositor can be reached, yet SDL's probe for one has libwayland
// print an error line of its own on the standard error, beside ours saying
// there is no display. Unless a driver is asked for by name, SDL is then
// given its other drivers, in its own order.
void LeaveOutUnreachableWayland() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    if (std::getenv("SDL_VIDEODRIVER") || (runtime && runtime[0] == '/') || (socket && socket[0] == '/')) {
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);  // hints outlive SDL_Quit: an earlier run's list must not stay
        return;
    }
    std::string others;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (!name || std::string(name) == "wayland") continue;
        if (!others.empty()) others += ',';
        others += name;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, others.c_str());
}

// SDL is initialised for the span of one run and shut down after it, so a
// test can run several windows in one process.
struct SdlSession {
    bool ok = false;
    explicit SdlSession(uint32_t flags) {
        if (flags & SDL_INIT_VIDEO) LeaveOutUnreachableWayland();
        ok = SDL_Init(flags) == 0;
    }
    ~SdlSession() { SDL_Quit(); }
};

struct WindowHandles {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    ~WindowHandles() {
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
    }
};

void UpdateSizes(SDL_Window* w, PointerMapping& map, Engine& engine) {
    SDL_GetWindowSize(w, &map.windowWidth, &map.windowHeight);
    SDL_GL_GetDrawableSize(w, &map.drawableWidth, &map.drawableHeight);
    // The touch and UI layers work in drawable pixels.
    engine.screen().width = map.drawableWidth;
    engine.screen().height = map.drawableHeight;
}

// SDL falls back to drivers that show nothing ("offscreen", "dummy") when
// there is no display; a game running there would be invisible. They count
// only when asked for by name (SDL_VIDEODRIVER).
bool ShowsNothing(std::string* why) {
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string name = driver ? driver : "";
    if (name != "offscreen" && name != "dummy") return false;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked && name == asked) return false;
    if (why) *why = "only SDL's " + name + " video driver, which shows nothing";
    return true;
}

}  // namespace

bool DisplayAvailable(std::string* why) {
    SdlSession sdl(SDL_INIT_VIDEO);
    if (!sdl.ok) {
        if (why) *why = SDL_GetError();
        return false;
    }
    return !ShowsNothing(why);
}

int RunWindowed(Engine& engine, const WindowOptions& options, std::ostream& err) {
    SdlSession sdl(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    std::string blind;
    if (!sdl.ok || ShowsNothing(&blind)) {
        err << "stackrun: no display to open a window on (" << (sdl.ok ? blind : SDL_GetError())
            << "); run headless with " << options.headlessHint << "\n";
        return kExitNoDisplay;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // touches come as finger events only

    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
    WindowHandles h;
    h.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                std::max(options.width, 1), std::max(options.height, 1), flags);
    if (!h.window) {
        err << "stackrun: no display to open a window on (" << SDL_GetError() << "); run headless with "
            << options.headlessHint << "\n";
        return kExitNoDisplay;
    }
    h.context = SDL_GL_CreateContext(h.window);
    if (!h.context) {
        err << "stackrun: no OpenGL 3.3 core context (" << SDL_GetError() << "); run headless with "
            << options.headlessHint << "\n";
        return kExitNoDisplay;
    }
    SDL_GL_MakeCurrent(h.window, h.context);
    SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);

    auto renderer = std::make_unique<GlRenderer>();
    if (!renderer->Init()) {
        err << "stackrun: the renderer cannot start on this OpenGL context; run headless with "
            << options.headlessHint << "\n";
        return kExitNoDisplay;
    }

    // Sound: the SDL device when there is one; otherwise the engine keeps its silent mixer.
    Audio* audio = nullptr;
    SdlAudioMixer* sdlMixer = nullptr;
    if (options.sound) {
        QuietAlsaErrors();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            std::string why;
            if (auto mixer = SdlAudioMixer::Open(&why)) {
                sdlMixer = mixer.get();
                audio = &Audio::Install(engine);
                audio->SetMixer(std::move(mixer));
            } else {
                Log::Warning("no sound output (" + why + "); the game runs silent");
            }
        } else {
            Log::Warning(std::string("no sound output (") + SDL_GetError() + "); the game runs silent");
        }
    }

    Touch& touch = Touch::Install(engine);
    RenderReport& report = RenderReport::Of(engine);
    SessionRecorder recorder;
    // The game plays on without its record; the exit status tells a script
    // that asked for one that it has none.
    bool recorded = true;
    if (options.recordFile && !recorder.Open(*options.recordFile)) {
        err << "stackrun: the session is not recorded\n";
        recorded = false;
    }
    // Every finger event is recorded, whoever makes it: the mouse, a script,
    // and what the game's own code presses (the autopilot, a run's presses of
    // the next button), so the session replays without them.
    struct Observing {
        Touch& touch;
        ~Observing() { touch.SetQueueObserver({}); }
    } observing{touch};
    if (recorder.IsOpen()) touch.SetQueueObserver([&recorder](const TouchEvent& e) { recorder.Queue(e); });

    PointerMapping map;
    UpdateSizes(h.window, map, engine);
    if (options.beforeFirstFrame) options.beforeFirstFrame(engine);
    FingerIds fingers;
    std::vector<TouchEvent> lifts;
    bool mouseDown = false;
    bool paused = false;
    FrameBuilder builder;
    builder.textures().SetFolder(options.assetsFolder);
    DrawList list;
    int exitCode = 0;
    bool shot = false;  // the screenshot's frame was drawn
    bool running = true;
    int64_t frame = 0;

    auto queue = [&](TouchEventType type, int32_t id, Vector2 pos) {
        touch.Queue(TouchEvent{type, id, pos});
    };
    // Recorded too, so a replay runs the moment before the same frame.
    auto setPaused = [&](bool p) {
        paused = p;
        recorder.Pause(p);
        engine.ApplicationPause(p);
    };

    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    // A window that loses its focus in a run a person plays holds the game
    // still, as a phone suspends a game sent to the background: no frame runs
    // and the sound holds where it is, so the crowd does not run on into a
    // barrier while the player is away. The frame after the focus comes back
    // is an ordinary step, not the time spent away.
    bool holding = false;
    bool redraw = false;
    auto hold = [&](bool on) {
        holding = on;
        if (sdlMixer) sdlMixer->SetSuspended(on);
        if (!on) last = Clock::now();
    };
    auto handle = [&](const SDL_Event& ev) {
        switch (ev.type) {
            case SDL_QUIT: running = false; break;
            case SDL_KEYDOWN:
                if (ev.key.keysym.sym == SDLK_ESCAPE) running = false;
                break;
            case SDL_WINDOWEVENT:
                if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST && !paused) {
                    // Lifted through the recorder too, so a replay lifts them as well;
                    // a press still queued (made in the same batch) is lifted as well.
                    touch.ReleasesForAll(lifts);
                    for (const TouchEvent& up : lifts) queue(up.type, up.id, up.position);
                    mouseDown = false;
                    fingers.Clear();
                    setPaused(true);
                    if (options.holdWhenUnfocused) hold(true);
                } else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && paused) {
                    setPaused(false);
                    if (holding) hold(false);
                } else if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                           ev.window.event == SDL_WINDOWEVENT_RESIZED) {
                    UpdateSizes(h.window, map, engine);
                    redraw = true;
                } else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    redraw = true;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
                mouseDown = true;
                queue(TouchEventType::Down, 0, map.FromMouse(ev.button.x, ev.button.y));
                break;
            case SDL_MOUSEMOTION:
                if (ev.motion.which == SDL_TOUCH_MOUSEID || !mouseDown) break;
                queue(TouchEventType::Move, 0, map.FromMouse(ev.motion.x, ev.motion.y));
                break;
            case SDL_MOUSEBUTTONUP:
                if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT || !mouseDown)
                    break;
                mouseDown = false;
                queue(TouchEventType::Up, 0, map.FromMouse(ev.button.x, ev.button.y));
                break;
            case SDL_FINGERDOWN:
                queue(TouchEventType::Down, fingers.Press(ev.tfinger.fingerId),
                      map.FromTouch(ev.tfinger.x, ev.tfinger.y));
                break;
            case SDL_FINGERMOTION:
                if (int32_t id = fingers.Find(ev.tfinger.fingerId); id >= 0)
                    queue(TouchEventType::Move, id, map.FromTouch(ev.tfinger.x, ev.tfinger.y));
                break;
            case SDL_FINGERUP:
                if (int32_t id = fingers.Release(ev.tfinger.fingerId); id >= 0)
                    queue(TouchEventType::Up, id, map.FromTouch(ev.tfinger.x, ev.tfinger.y));
                break;
            default: break;
        }
    };

    while (running) {
        SDL_Event ev;
        // Held: sleep until the window system has something to say. A hold
        // that comes in the frame that loaded a scene waits for one more
        // step: that frame was not drawn, and the frame to show while held
        // must be one whose behaviours have started.
        const bool afterLoad = engine.LoadedSceneThisFrame();
        if (holding && !afterLoad && SDL_WaitEventTimeout(&ev, 250)) handle(ev);
        while (running && SDL_PollEvent(&ev)) handle(ev);
        if (!running) break;
        if (holding && !afterLoad) {
            // The frame the game stopped on, again, for a window uncovered or resized meanwhile.
            if (redraw) {
                builder.Build(engine, map.drawableWidth, map.drawableHeight, list);
                renderer->Draw(list, RenderSettings::Of(engine), map.drawableWidth, map.drawableHeight);
                SDL_GL_SwapWindow(h.window);
            }
            redraw = false;
            continue;
        }
        redraw = false;

        // The loop keeps to the game's target frame rate itself (60 with vsync
        // and none set): a display without vsync (Xvfb, some drivers) would
        // otherwise run the game as fast as the CPU allows. With working vsync
        // the swap has already waited and this sleeps no more.
        int32_t target = engine.time().targetFrameRate;
        if (options.vsync && target <= 0) target = 60;
        if (target > 0) {
            const auto period = std::chrono::duration<double>(1.0 / target);
            const auto due = last + std::chrono::duration_cast<Clock::duration>(period);
            if (Clock::now() < due) std::this_thread::sleep_until(due);
        }
        const Clock::time_point now = Clock::now();
        float dt = std::chrono::duration<float>(now - last).count();
        last = now;
        // The first frame has no previous one to measure from.
        if (frame == 0 || dt <= 0) dt = 1.0f / 60.0f;
        if (options.input) {
            if (std::optional<float> recorded = options.input->Step(frame)) dt = *recorded;
            // Through Touch and the recorder alike, as the mouse's events go.
            options.input->Pump([&](const TouchEvent& e) { queue(e.type, e.id, e.position); },
                                engine.time().unscaledTime + dt, [&](bool p) {
                                    if (p != paused) setPaused(p);
                                });
        }
        if (sdlMixer && options.soundEnabled) sdlMixer->SetMuted(!options.soundEnabled());

        engine.Step(dt);
        recorder.Step(dt, engine.time().unscaledTime);
        ++frame;
        if (options.afterStep && !options.afterStep(engine)) running = false;
        // A frame that ended by loading a scene shows a scene whose behaviours
        // have not started; the previous picture stays up for it instead.
        if (engine.LoadedSceneThisFrame()) {
            if (options.maxFrames && frame >= *options.maxFrames) running = false;
            continue;
        }

        builder.Build(engine, map.drawableWidth, map.drawableHeight, list);
        renderer->Draw(list, RenderSettings::Of(engine), map.drawableWidth, map.drawableHeight);
        report.Add(renderer->lastStats());

        if (options.screenshotFile && frame >= options.screenshotFrame) {
            std::vector<uint8_t> px;
            glFinish();
            shot = true;
            if (renderer->ReadPixels(map.drawableWidth, map.drawableHeight, px) &&
                WritePng(*options.screenshotFile, map.drawableWidth, map.drawableHeight, px)) {
                exitCode = 0;
            } else {
                err << "stackrun: the screenshot '" << *options.screenshotFile << "' was not written\n";
                exitCode = 1;
            }
            running = false;
        }
        SDL_GL_SwapWindow(h.window);
        if (options.maxFrames && frame >= *options.maxFrames) running = false;
    }

    engine.ApplicationQuit();
    // A run that ended before the screenshot's frame (a frame limit, a level
    // end, the window closed) has no picture to show for it.
    if (options.screenshotFile && !shot && exitCode == 0) {
        err << "stackrun: the run ended after frame " << frame << ", before the screenshot's frame "
            << options.screenshotFrame << "; '" << *options.screenshotFile << "' was not written\n";
        exitCode = 1;
    }
    if (!recorder.Close()) {
        err << "stackrun: the record of the session is incomplete\n";
        recorded = false;
    }
    if (!recorded) exitCode = 1;
    // The SDL mixer must go before SDL's audio shuts down.
    if (audio) audio->SetMixer(std::make_unique<RecordingMixer>());
    renderer.reset();  // GL objects go while the context is still current
    return exitCode;
}

}  // namespace eng::window
