#pragma once
// The window player: an SDL2 window with an OpenGL 3.3 core context, the
// engine's frame loop in real time, mouse and touch fed to the touch service,
// sound through SDL's audio device, and screenshots.
//
// Use from the executable:
//     eng::Engine engine;  /* install the game, load the first scene */
//     eng::window::WindowOptions o;  o.width = 720; o.height = 1280;
//     return eng::window::RunWindowed(engine, o, std::cerr);
//
// The loop, once per frame: pump window events (queued into Touch, applied in
// the next Input phase), measure the real time step, Engine::Step(dt), build
// and draw the frame, take the screenshot when its frame has come, swap.
// Closing the window or Escape runs the application quit moment and ends the
// loop; losing focus runs the pause moment (true), regaining it the resume
// moment (false), and lifts fingers that were down; in between the game holds
// still (holdWhenUnfocused). A focus gain that follows no loss (the window's
// first) runs nothing.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace eng {
class Engine;
class InputScriptPlayer;
}

namespace eng::window {

struct WindowOptions {
    int32_t width = 720;        // window size in screen points (portrait phone)
    int32_t height = 1280;
    bool fullscreen = false;    // desktop-sized fullscreen
    bool vsync = true;          // the loop also paces itself to Time::targetFrameRate (60 with vsync and none set)
    bool hidden = false;        // no visible window (tests and benchmarks)
    bool sound = true;          // false: the engine keeps its silent mixer
    std::string title = "stackrun";
    // Where the names of UI images are looked up (the game's assets folder).
    std::filesystem::path assetsFolder;
    // Writes the frame to this PNG after `screenshotFrame` engine steps, then
    // ends the run. A frame that loads a scene is not shown, so the picture
    // is then the next one, the new scene's first.
    std::optional<std::string> screenshotFile;
    int64_t screenshotFrame = 1;
    // Writes the finger events and every frame's time step (see SessionRecorder.h).
    std::optional<std::string> recordFile;
    // Ends the run after this many frames (tests).
    std::optional<int64_t> maxFrames;
    // Losing the focus holds the game still until it comes back: no frames,
    // the sound held, as a phone suspends a game in the background (the pause
    // moment runs either way). Runs that must reach their end on their own (a
    // screenshot, a script, a frame limit) keep running instead.
    bool holdWhenUnfocused = true;
    // Scripted fingers, fed (and recorded) as if a person made them. A script
    // with recorded frame steps also gives each frame its step, so a recorded
    // session replays in the window; past its last step the loop runs in real
    // time again and the mouse takes over.
    std::shared_ptr<InputScriptPlayer> input;
    // Asked once per frame; false mutes the sound output (the player's sound
    // switch), looping sources included.
    std::function<bool()> soundEnabled;
    // Runs once the window, the renderer, the touch layer and the sound
    // output are up, before the first frame: the place to load the first
    // scene, so that what it starts while it loads (a looping source that
    // plays on awake) plays on the real output and it reads the window's size.
    std::function<void(Engine&)> beforeFirstFrame;
    // Runs after every engine step (before the frame is drawn); returning
    // false ends the run as closing the window does.
    std::function<bool(Engine&)> afterStep;
    // Named in the one line printed when there is no display.
    std::string headlessHint = "--headless --frames N (or --seconds S) [--input FILE] [--report FILE]";
};

// Exit codes: 0 a normal end, 1 a screenshot that could not be written or
// whose frame the run never drew, 3 no display or no usable OpenGL 3.3 context.
inline constexpr int kExitNoDisplay = 3;

// Runs the window loop until quit; returns the process exit code. The engine
// must have its game installed, and its first scene loaded before the call or
// by `beforeFirstFrame`. Errors go to `err`.
int RunWindowed(Engine& engine, const WindowOptions& options, std::ostream& err);

// Whether SDL can open a video display here; `why` receives the reason when
// not. SDL's "offscreen" and "dummy" drivers show nothing and count only when
// SDL_VIDEODRIVER names them.
bool DisplayAvailable(std::string* why = nullptr);

}  // namespace eng::window
