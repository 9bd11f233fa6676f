// The window loop's moments in a real window (under Xvfb when there is no
// display): focus loss and gain run pause and resume, Escape and closing the
// window end the run with the quit moment, and a finger held when focus goes
// is lifted. Events are pushed into SDL's queue as the window system would.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "WindowFixture.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/Object.h"
#include "platform/input/InputScript.h"
#include "platform/input/Touch.h"
#include "platform/render/RenderSettings.h"
#include "platform/window/WindowRunner.h"

namespace {

using namespace eng;

std::vector<std::string> g_Trace;

// A small silent window without vsync that closes after `frames` frames.
window::WindowOptions SmallWindow(int64_t frames) {
    window::WindowOptions o = stackrun_test::QuietWindow(160, 284);
    o.maxFrames = frames;
    return o;
}

class Tracer : public Behaviour {
    SR_COMPONENT(Tracer, Behaviour)
public:
    void OnApplicationPause(bool paused) override { g_Trace.push_back(paused ? "pause" : "resume"); }
    void OnApplicationQuit() override { g_Trace.push_back("quit"); }
    void Update() override {
        if (const Touch* t = Touch::Find(gameObject().engine()); t && t->PointerHeld()) g_Trace.push_back("held");
    }
};

void PushWindowEvent(uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    if (SDL_Window* w = SDL_GL_GetCurrentWindow()) e.window.windowID = SDL_GetWindowID(w);
    SDL_PushEvent(&e);
}

void PushKey(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

void PushMouseDown() {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 10;
    e.button.y = 10;
    SDL_PushEvent(&e);
}

struct Case {
    const char* name;
    // What is pushed after the given frame's step (applied in the next frame).
    std::vector<std::pair<int64_t, void (*)()>> script;
    std::vector<std::string> trace;  // without repeated "held"
    int64_t framesRun;
};

TEST(WindowLoop, FocusEscapeAndCloseRunTheirMoments) {
    std::string why;
    if (!stackrun_test::EnsureDisplay(why)) GTEST_SKIP() << "no display and no Xvfb: " << why;
    if (!window::DisplayAvailable(&why)) GTEST_SKIP() << "the display cannot be opened: " << why;
    const Case cases[] = {
        {"focus lost and regained, then the frame limit",
         {{1, [] { PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST); }},
          {3, [] { PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); }}},
         {"pause", "resume", "quit"},
         6},
        {"a first focus gain with no loss runs nothing",
         {{1, [] { PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); }}},
         {"quit"},
         6},
        {"Escape quits", {{2, [] { PushKey(SDLK_ESCAPE); }}}, {"quit"}, 2},
        {"another key does not", {{2, [] { PushKey(SDLK_SPACE); }}}, {"quit"}, 6},
        {"closing the window quits",
         {{3, [] {
               SDL_Event e{};
               e.type = SDL_QUIT;
               SDL_PushEvent(&e);
           }}},
         {"quit"},
         3},
        {"a held finger is lifted when focus goes",
         {{1, PushMouseDown}, {3, [] { PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST); }}},
         {"held", "pause", "quit"},
         6},
    };
    for (const Case& c : cases) {
        g_Trace.clear();
        Engine e;
        Touch::Install(e);
        e.CreateObject("Tracer")->AddComponent<Tracer>();
        window::WindowOptions o = SmallWindow(6);
        int64_t frame = 0;
        o.afterStep = [&](Engine&) {
            ++frame;
            for (const auto& [when, push] : c.script)
                if (when == frame) push();
            return true;
        };
        std::ostringstream err;
        EXPECT_EQ(window::RunWindowed(e, o, err), 0) << c.name << ": " << err.str();
        std::vector<std::string> trace;
        for (const std::string& t : g_Trace)
            if (trace.empty() || t != "held" || trace.back() != "held") trace.push_back(t);
        EXPECT_EQ(trace, c.trace) << c.name;
        EXPECT_EQ(frame, c.framesRun) << c.name;
    }
}

// Notes each moment with the frame count it came at.
class FrameTracer : public Behaviour {
    SR_COMPONENT(FrameTracer, Behaviour)
public:
    std::vector<std::string>* trace = nullptr;
    void Note(const char* what) { trace->push_back(what + std::string("@") + std::to_string(Time::frameCount())); }
    void OnApplicationPause(bool paused) override { Note(paused ? "pause" : "resume"); }
    void Update() override {
        if (const Touch* t = Touch::Find(gameObject().engine()); t && t->PointerHeld()) Note("held");
    }
};

// Whatever sound the machine has, starting it leaves the standard error to
// the game's own lines: without a sound card, alsa-lib used to print its
// configuration's errors there first.
TEST(WindowLoop, StartingTheSoundPrintsNoLinesOfTheSoundLibrary) {
    std::string why;
    if (!stackrun_test::EnsureDisplay(why)) GTEST_SKIP() << "no display and no Xvfb: " << why;
    if (!window::DisplayAvailable(&why)) GTEST_SKIP() << "the display cannot be opened: " << why;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("stackrun_stderr_" + std::to_string(getpid()) + ".txt")).string();
    Engine e;
    window::WindowOptions o = SmallWindow(2);
    o.sound = true;
    // The window tests otherwise play into SDL's silent driver.
    const std::string driver = std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "";
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    std::ostringstream err;
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    FILE* capture = std::fopen(path.c_str(), "w");
    ASSERT_NE(capture, nullptr);
    dup2(fileno(capture), STDERR_FILENO);
    const int code = window::RunWindowed(e, o, err);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::fclose(capture);
    if (driver.empty())
        unsetenv("SDL_AUDIODRIVER");
    else
        setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    std::ifstream in(path);
    const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    EXPECT_EQ(code, 0) << err.str();
    EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
}

// A person's window that loses the focus runs no frame until it comes back;
// the frame after is an ordinary step, not the time spent away.
TEST(WindowLoop, AGameWhoseWindowIsAwayHoldsStillUntilTheFocusComesBack) {
    std::string why;
    if (!stackrun_test::EnsureDisplay(why)) GTEST_SKIP() << "no display and no Xvfb: " << why;
    if (!window::DisplayAvailable(&why)) GTEST_SKIP() << "the display cannot be opened: " << why;
    std::vector<std::string> trace;
    Engine e;
    Touch::Install(e);
    e.CreateObject("Tracer")->AddComponent<FrameTracer>()->trace = &trace;
    window::WindowOptions o = SmallWindow(6);
    o.holdWhenUnfocused = true;
    constexpr auto kAway = std::chrono::milliseconds(400);
    std::thread comesBack;
    int64_t frame = 0;
    std::vector<float> steps;
    o.afterStep = [&](Engine& en) {
        steps.push_back(en.time().unscaledDeltaTime);
        if (++frame == 2) {
            PushMouseDown();
            PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
            comesBack = std::thread([kAway] {
                std::this_thread::sleep_for(kAway);
                PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
            });
        }
        return true;
    };
    std::ostringstream err;
    const auto start = std::chrono::steady_clock::now();
    const int code = window::RunWindowed(e, o, err);
    const auto wall = std::chrono::steady_clock::now() - start;
    if (comesBack.joinable()) comesBack.join();
    ASSERT_EQ(code, 0) << err.str();
    EXPECT_GE(wall, kAway);
    // Both moments before the same frame: none ran in between. The press made
    // with the focus going is lifted, so no frame ever sees it held.
    EXPECT_EQ(trace, (std::vector<std::string>{"pause@2", "resume@2"}));
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_LT(steps[2], 0.1f) << "the first frame after the focus came back";
}

TEST(WindowLoop, FocusChangesAndTheFingersTheyLiftAreRecordedAndReplayOnTheirFrames) {
    std::string why;
    if (!stackrun_test::EnsureDisplay(why)) GTEST_SKIP() << "no display and no Xvfb: " << why;
    if (!window::DisplayAvailable(&why)) GTEST_SKIP() << "the display cannot be opened: " << why;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("stackrun_focus_" + std::to_string(getpid()) + ".jsonl")).string();
    std::vector<std::string> played, replayed;
    {
        Engine e;
        Touch::Install(e);
        e.CreateObject("Tracer")->AddComponent<FrameTracer>()->trace = &played;
        window::WindowOptions o = SmallWindow(7);
        o.recordFile = path;
        int64_t frame = 0;
        o.afterStep = [&](Engine&) {
            ++frame;
            if (frame == 1) PushMouseDown();
            if (frame == 3) PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
            if (frame == 5) PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
            return true;
        };
        std::ostringstream err;
        ASSERT_EQ(window::RunWindowed(e, o, err), 0) << err.str();
    }
    bool ok = false;
    InputScript s = LoadInputSession(path, &ok);
    std::filesystem::remove(path);
    ASSERT_TRUE(ok);
    EXPECT_EQ(s.steps.size(), 7u);
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[0].event.type, TouchEventType::Down);
    EXPECT_EQ(s.events[0].frame, 1);
    EXPECT_EQ(s.events[1].event.type, TouchEventType::Up);
    EXPECT_EQ(s.events[1].frame, 3);
    ASSERT_EQ(s.pauses.size(), 2u);
    EXPECT_TRUE(s.pauses[0].paused);
    EXPECT_EQ(s.pauses[0].frame, 3);
    EXPECT_FALSE(s.pauses[1].paused);
    EXPECT_EQ(s.pauses[1].frame, 5);

    // Replayed headless, frame by frame as the headless runner does: the same
    // moments on the same frames, the finger lifted when the focus went.
    Engine e;
    Touch& touch = Touch::Install(e);
    e.CreateObject("Tracer")->AddComponent<FrameTracer>()->trace = &replayed;
    InputScriptPlayer player(std::move(s));
    for (int64_t f = 0; f < player.StepCount(); ++f) {
        const float dt = *player.Step(f);
        player.Pump(touch, e, e.time().unscaledTime + dt);
        e.Step(dt);
    }
    EXPECT_TRUE(player.Finished());
    EXPECT_EQ(std::count(played.begin(), played.end(), "pause@3"), 1) << ::testing::PrintToString(played);
    EXPECT_EQ(std::count(played.begin(), played.end(), "resume@5"), 1) << ::testing::PrintToString(played);
    EXPECT_EQ(replayed, played);
}

}  // namespace

namespace {

// The first scene asks for the second on its third frame. The second's
// behaviour sets the frame's fog colour in Start, as a scene's behaviours
// set themselves up (the crowd spawned, labels filled, the camera placed).
class LoadsTheNextScene : public Behaviour {
    SR_COMPONENT(LoadsTheNextScene, Behaviour)
public:
    void Update() override {
        if (Time::frameCount() == 3) gameObject().engine().LoadScene(1);
    }
};

class PaintsInStart : public Behaviour {
    SR_COMPONENT(PaintsInStart, Behaviour)
public:
    void Start() override { RenderSettings::Of(gameObject().engine()).fogColor = {0, 1, 0, 1}; }
};

// Two scenes: the first loads the second on its third frame; `second` fills it.
void TwoScenes(Engine& e, void (*second)(Scene&)) {
    e.SetBuildList({{"First", ""}, {"Second", ""}});
    e.RegisterSceneBuilder("First", [](Scene& s) {
        s.engine().CreateObject("Loader")->AddComponent<LoadsTheNextScene>();
    });
    e.RegisterSceneBuilder("Second", second);
}

}  // namespace

// The frame that loads a scene ends before the scene's behaviours have
// started; drawn, it showed the level half made (the placeholder labels, the
// camera where the file put it, the crowd not spawned) for one frame at every
// level's start. The window shows the scene from its first full frame.
TEST(WindowLoop, ANewSceneIsFirstShownAfterItsBehavioursStarted) {
    std::string why;
    if (!stackrun_test::EnsureDisplay(why)) GTEST_SKIP() << "no display and no Xvfb: " << why;
    if (!window::DisplayAvailable(&why)) GTEST_SKIP() << "the display cannot be opened: " << why;
    Engine e;
    TwoScenes(e, [](Scene& s) { s.engine().CreateObject("Painter")->AddComponent<PaintsInStart>(); });
    RenderSettings& rs = RenderSettings::Of(e);
    rs.fog = true;
    rs.fogColor = {1, 0, 0, 1};
    ASSERT_TRUE(e.LoadSceneNow(0));
    const std::string shot = (std::filesystem::temp_directory_path() /
                              ("stackrun_load_frame_" + std::to_string(::getpid()) + ".png"))
                                 .string();
    window::WindowOptions o = SmallWindow(10);
    o.screenshotFile = shot;
    o.screenshotFrame = 3;
    int64_t steps = 0;
    o.afterStep = [&](Engine&) {
        ++steps;
        return true;
    };
    std::ostringstream err;
    ASSERT_EQ(window::RunWindowed(e, o, err), 0) << err.str();
    EXPECT_EQ(steps, 4) << "the picture is of the frame after the load";
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(stackrun_test::LoadRgba(shot, w, h, px));
    if (!stackrun_test::KeepShots()) std::filesystem::remove(shot);
    ASSERT_GT(px.size(), 4u);
    const size_t middle = (static_cast<size_t>(h / 2) * static_cast<size_t>(w) + static_cast<size_t>(w / 2)) * 4;
    EXPECT_EQ(std::vector<int>(px.begin() + middle, px.begin() + middle + 3), (std::vector<int>{0, 255, 0}))
        << "the second scene before its Start";
}

namespace {

std::chrono::steady_clock::time_point g_StartedAt;

class NotesItsStart : public Behaviour {
    SR_COMPONENT(NotesItsStart, Behaviour)
public:
    void Start() override { g_StartedAt = std::chrono::steady_clock::now(); }
};

}  // namespace

// A window that loses the focus in the frame that loads a scene holds on a
// frame that was never drawn; uncovered while held, it drew the new scene
// before its behaviours had started. It takes one more step first.
TEST(WindowLoop, AWindowHeldInTheFrameThatLoadsASceneShowsItStarted) {
    std::string why;
    if (!stackrun_test::EnsureDisplay(why)) GTEST_SKIP() << "no display and no Xvfb: " << why;
    if (!window::DisplayAvailable(&why)) GTEST_SKIP() << "the display cannot be opened: " << why;
    Engine e;
    TwoScenes(e, [](Scene& s) { s.engine().CreateObject("Starter")->AddComponent<NotesItsStart>(); });
    ASSERT_TRUE(e.LoadSceneNow(0));
    g_StartedAt = {};
    window::WindowOptions o = SmallWindow(6);
    o.holdWhenUnfocused = true;
    std::thread comesBack;
    std::chrono::steady_clock::time_point back;
    o.afterStep = [&](Engine& en) {
        if (en.LoadedSceneThisFrame()) {
            PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
            PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
            comesBack = std::thread([&back] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                back = std::chrono::steady_clock::now();
                PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
            });
        }
        return true;
    };
    std::ostringstream err;
    const int code = window::RunWindowed(e, o, err);
    if (comesBack.joinable()) comesBack.join();
    ASSERT_EQ(code, 0) << err.str();
    ASSERT_NE(g_StartedAt, std::chrono::steady_clock::time_point{}) << "the second scene never started";
    EXPECT_LT(g_StartedAt, back) << "the scene held on screen had not started";
}

// The window's sound output is in place when the first scene loads: a loop
// that scene starts on awake played into the silent mixer the window then
// replaced, and was lost.
TEST(WindowLoop, TheFirstSceneLoadsWithTheWindowsSoundInPlace) {
    std::string why;
    if (!stackrun_test::EnsureDisplay(why)) GTEST_SKIP() << "no display and no Xvfb: " << why;
    if (!window::DisplayAvailable(&why)) GTEST_SKIP() << "the display cannot be opened: " << why;
    Engine e;
    Ref<AudioSource> source;
    window::WindowOptions o = SmallWindow(3);
    o.sound = true;
    int screenWidth = 0;
    o.beforeFirstFrame = [&](Engine& en) {
        screenWidth = en.screen().width;
        AudioSource* s = en.CreateObject("Music")->AddComponent<AudioSource>();
        s->SetLoop(true);
        s->SetClip(std::make_shared<AudioClip>("hum", 1, 48000, std::vector<float>(4800, 0.1f)));
        s->Play();
        source = Ref<AudioSource>(s);
    };
    std::vector<bool> playing;
    o.afterStep = [&](Engine&) {
        playing.push_back(source && source->isPlaying());
        return true;
    };
    std::ostringstream err;
    ASSERT_EQ(window::RunWindowed(e, o, err), 0) << err.str();
    EXPECT_EQ(playing, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(screenWidth, 160) << "the scene loads knowing the window's size";
}
