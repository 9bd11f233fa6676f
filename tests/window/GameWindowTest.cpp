// The game itself in a window (under Xvfb when there is no display): its
// pictures before and after the tap to start, and a recorded session that
// replays headless to the same report.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "WindowFixture.h"
#include "app/HeadlessRunner.h"
#include "app/RunOptions.h"
#include "app/WindowPlay.h"
#include "platform/core/Log.h"
#include "platform/input/InputScript.h"
#include "platform/window/WindowRunner.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kAssets = fs::path(STACKRUN_SOURCE_DIR) / "assets";

struct Rgb {
    float r, g, b;
};

Rgb ColorOf(const json& c) { return {c[0].get<float>(), c[1].get<float>(), c[2].get<float>()}; }

json ReadJson(const fs::path& p) {
    std::ifstream f(p);
    return json::parse(f);
}

// The palette a fresh player sees on level 1: the first the crowd scene's
// palette manager loops through.
json FirstPalette() {
    const json scene = ReadJson(kAssets / "scenes/Crowd.json");
    std::string path;
    const std::function<void(const json&)> find = [&](const json& j) {
        if (!path.empty()) return;
        if (j.is_object()) {
            if (auto it = j.find("palettesToLoop"); it != j.end() && it->is_array() && !it->empty())
                path = (*it)[0].get<std::string>();
            for (const auto& [k, v] : j.items()) find(v);
        } else if (j.is_array()) {
            for (const auto& v : j) find(v);
        }
    };
    find(scene);
    return path.empty() ? json() : ReadJson(kAssets / (path + ".json"))["fields"];
}

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    bool Load(const std::string& path) { return stackrun_test::LoadRgba(path, w, h, px); }
    template <class F>
    size_t Count(F&& pick, int y0 = 0, int y1 = -1) const {
        if (y1 < 0) y1 = h;
        size_t n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
                if (pick(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f)) ++n;
            }
        return n;
    }
    size_t Near(Rgb c, float tol) const {
        return Count([&](float r, float g, float b) {
            return std::abs(r - c.r) <= tol && std::abs(g - c.g) <= tol && std::abs(b - c.b) <= tol;
        });
    }
    // Pixels of the same hue as `c` at any brightness (lit and shaded faces
    // of a material scale its colour).
    size_t SameHue(Rgb c, float tol) const {
        const float m = std::max({c.r, c.g, c.b});
        const Rgb n{c.r / m, c.g / m, c.b / m};
        return Count([&](float r, float g, float b) {
            const float k = std::max({r, g, b});
            if (k < 0.15f) return false;
            return std::abs(r / k - n.r) <= tol && std::abs(g / k - n.g) <= tol && std::abs(b / k - n.b) <= tol;
        });
    }
    size_t Distinct() const {
        std::vector<uint32_t> all;
        for (size_t i = 0; i < px.size(); i += 4) all.push_back((px[i] << 16) | (px[i + 1] << 8) | px[i + 2]);
        std::sort(all.begin(), all.end());
        return static_cast<size_t>(std::unique(all.begin(), all.end()) - all.begin());
    }
};

class GameWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!stackrun_test::EnsureDisplay(why)) GTEST_SKIP() << "no display and no Xvfb: " << why;
        if (!eng::window::DisplayAvailable(&why)) GTEST_SKIP() << "the display cannot be opened: " << why;
        if (!fs::exists(kAssets / "build.json")) GTEST_SKIP() << "no game content at " << kAssets;
        dir = fs::temp_directory_path() /
              ("stackrun_game_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        eng::Log::SetEcho(false);
    }
    void TearDown() override {
        eng::Log::SetEcho(true);
        if (!stackrun_test::KeepShots() && !dir.empty()) fs::remove_all(dir);
    }
    std::string File(const std::string& name) const { return (dir / name).string(); }
    void Write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }

    // A fresh player (own data folder) in the window at the default portrait size.
    app::RunOptions Options(const std::string& data) const {
        app::RunOptions o;
        o.dataDir = File(data);
        o.assets = kAssets.string();
        o.seed = 7;
        return o;
    }

    fs::path dir;
};

// A script with a fixed step per frame, so frame numbers mean the same game
// time on every machine, and a tap on frame `tapFrame`.
std::string SteppedTapScript(int frames, int tapFrame) {
    std::ostringstream s;
    for (int f = 0; f < frames; ++f) {
        s << "{\"dt\": 0.0166666675}\n";
        if (f == tapFrame) s << "{\"t\": 0, \"type\": \"down\", \"x\": 360, \"y\": 640}\n";
        if (f == tapFrame + 3) s << "{\"t\": 0, \"type\": \"up\", \"x\": 360, \"y\": 640}\n";
    }
    return s.str();
}

TEST_F(GameWindowTest, TheCrowdLevelShowsFogAndBotsAndThePromptGoesWithTheTap) {
    const json palette = FirstPalette();
    ASSERT_TRUE(palette.is_object()) << "the crowd scene names no palette";
    const Rgb fog = ColorOf(palette["fogColor"]);
    Rgb bot{-1, -1, -1};
    for (const json& c : palette["colorConfigs"])
        if (c["Label"] == "Bot") bot = ColorOf(c["Color"]);
    ASSERT_GE(bot.r, 0) << "the palette has no Bot colour";

    // The splash takes half a second; by frame 70 the level stands with its
    // prompt up. The tap comes on frame 75.
    Write("tap.jsonl", SteppedTapScript(130, 75));
    Picture before, after;
    for (auto [shotFrame, pic, name] : {std::tuple{70, &before, "before.png"}, std::tuple{110, &after, "after.png"}}) {
        app::RunOptions o = Options(std::string("data_") + name);
        o.input = File("tap.jsonl");
        o.screenshot = File(name);
        o.screenshotFrame = shotFrame;
        std::ostringstream out, err;
        ASSERT_EQ(app::RunWindowed(o, out, err), 0) << err.str();
        ASSERT_TRUE(pic->Load(File(name))) << "no picture " << name;
        EXPECT_EQ(pic->w, 720);
        EXPECT_EQ(pic->h, 1280);
        EXPECT_GT(pic->Distinct(), 200u) << name << " is nearly blank";
    }

    // The far track and water melt into the palette's fog colour.
    EXPECT_GT(after.Near(fog, 6 / 255.0f), 200u) << "the fog colour is missing";
    // The bots wear the palette's Bot colour, lit or in shade.
    EXPECT_GT(after.SameHue(bot, 0.05f), 150u) << "the bots' colour is missing";

    // The prompt is white text across the lower middle of the screen; the
    // tap hides it.
    const auto white = [](float r, float g, float b) { return r > 0.96f && g > 0.96f && b > 0.96f; };
    const size_t promptBefore = before.Count(white, before.h * 55 / 100, before.h * 75 / 100);
    const size_t promptAfter = after.Count(white, after.h * 55 / 100, after.h * 75 / 100);
    EXPECT_GT(promptBefore, 2000u) << "the tap-to-start prompt is not shown";
    EXPECT_LT(promptAfter, promptBefore / 10) << "the prompt is still shown after the tap";
}

// A person's play on a 360 by 640 window: tap to start, then hold to stack
// a tower and steer, let go, again and again.
std::string PersonScript() {
    std::ostringstream s;
    s << "{\"t\": 1.30, \"type\": \"down\", \"x\": 180, \"y\": 320}\n"
      << "{\"t\": 1.36, \"type\": \"up\", \"x\": 180, \"y\": 320}\n";
    for (double t = 2.0; t < 11; t += 3)
        s << "{\"t\": " << t << ", \"type\": \"down\", \"x\": 180, \"y\": 225}\n"
          << "{\"t\": " << t + 0.5 << ", \"type\": \"move\", \"x\": 200, \"y\": 225}\n"
          << "{\"t\": " << t + 2.5 << ", \"type\": \"up\", \"x\": 200, \"y\": 225}\n";
    return s.str();
}

// A session replays headless to the same report, whoever made its finger
// events: a person (here a script fed as the mouse would be) or the game's
// own autopilot, whose presses go into the record as well.
TEST_F(GameWindowTest, ARecordedSessionReplaysHeadlessToTheSameReport) {
    Write("person.jsonl", PersonScript());
    for (const bool autoplay : {false, true}) {
        const std::string who = autoplay ? "autopilot" : "person";
        SCOPED_TRACE(who);
        app::RunOptions w = Options("data_window_" + who);
        if (autoplay)
            w.autoplay = true;
        else
            w.input = File("person.jsonl");
        w.record = File(who + "_session.jsonl");
        w.report = File(who + "_window.json");
        w.seconds = 12;
        // A small window keeps software drawing near the game's frame rate.
        w.screenWidth = 360;
        w.screenHeight = 640;
        std::ostringstream out, err;
        ASSERT_EQ(app::RunWindowed(w, out, err), 0) << err.str();

        // The replay runs as many frames as were recorded, each with its step.
        bool ok = false;
        const eng::InputScript session = eng::LoadInputSession(File(who + "_session.jsonl"), &ok);
        ASSERT_TRUE(ok);
        const json a = ReadJson(File(who + "_window.json"));
        ASSERT_EQ(static_cast<int64_t>(session.steps.size()), a["frames"].get<int64_t>());
        app::RunOptions h = Options("data_replay_" + who);
        h.headless = true;
        h.input = File(who + "_session.jsonl");
        h.report = File(who + "_replay.json");
        h.frames = static_cast<int64_t>(session.steps.size());
        h.screenWidth = 360;
        h.screenHeight = 640;
        const app::RunOutcome replay = app::RunHeadless(h, out, err);
        ASSERT_EQ(replay.exitCode, 0) << err.str();

        const json b = ReadJson(File(who + "_replay.json"));
        ASSERT_EQ(a["levels"].size(), 1u) << a.dump(2);
        // The session played: the crowd ran and collected (and, at the game's
        // frame rate, stacked a tower).
        EXPECT_GT(a["levels"][0]["coins_collected"].get<int>() + a["levels"][0]["max_tower"].get<int>(), 0)
            << "the session did not play";
        EXPECT_GT(a["render"]["draw_calls_max"].get<int>(), 0);
        EXPECT_LE(a["render"]["draw_calls_max"].get<int>(), 20) << "the level costs too many draw calls";
        EXPECT_EQ(a["frames"], b["frames"]);
        EXPECT_EQ(b["replayed_steps"], a["frames"]);
        // The window's report says who played and how, as a headless one does.
        EXPECT_EQ(a["autoplay"], autoplay);
        EXPECT_EQ(a["replayed_steps"], 0) << "the person's script has no frame steps";
        EXPECT_NEAR(a["fps"].get<double>() * a["simulated_seconds"].get<double>(), a["frames"].get<double>(), 1e-6);
        // Every figure of the play, down to the time (the sum of the recorded
        // steps) at which the level was built: a replay on other steps or with
        // an event on another frame, or missing one, ends elsewhere.
        const auto play = [](const json& j) {
            return json{{"levels", j["levels"]},   {"prefs", j["prefs"]}, {"events", j["events"]},
                        {"scene", j["scene"]},     {"simulated_seconds", j["simulated_seconds"]}};
        };
        EXPECT_EQ(play(a), play(b)) << "window:\n" << play(a).dump(1) << "\nreplay:\n" << play(b).dump(1);
    }
}

// The game plays on without the record it could not make, and its exit
// status says so to whoever asked for it.
TEST_F(GameWindowTest, ARecordThatCannotBeWrittenEndsTheRunWithAFailure) {
    app::RunOptions w = Options("data");
    w.record = File("no/such/folder/session.jsonl");
    w.frames = 3;
    w.screenWidth = 180;
    w.screenHeight = 320;
    std::ostringstream out, err;
    EXPECT_EQ(app::RunWindowed(w, out, err), 1);
    EXPECT_NE(err.str().find("not recorded"), std::string::npos) << err.str();
}

// A window run that waits for a level end nobody brings about (no tap, here)
// gives up after 300 simulated seconds as a headless run does, with status 1,
// instead of running on unattended for ever.
TEST_F(GameWindowTest, ARunWaitingForALevelEndThatNeverComesGivesUp) {
    std::string steps;
    for (int i = 0; i < 320; ++i) steps += "{\"dt\": 1.0}\n";
    Write("idle.jsonl", steps);
    app::RunOptions w = Options("data_idle");
    w.input = File("idle.jsonl");
    w.untilLevelEnd = true;
    w.report = File("idle.json");
    w.screenWidth = 180;
    w.screenHeight = 320;
    std::ostringstream out, err;
    EXPECT_EQ(app::RunWindowed(w, out, err), 1);
    EXPECT_NE(err.str().find("gave up after 300 simulated seconds"), std::string::npos) << err.str();
    std::ifstream in(File("idle.json"));
    const json r = json::parse(in, nullptr, false);
    ASSERT_FALSE(r.is_discarded());
    EXPECT_EQ(r["stop_reason"], "time-limit");
    ASSERT_EQ(r["levels"].size(), 1u);
    EXPECT_EQ(r["levels"][0]["result"], "none");
    EXPECT_NEAR(r["simulated_seconds"].get<double>() - r["levels"][0]["start_seconds"].get<double>(), 300, 1.01)
        << "300 seconds after the level was built, a frame's step at most";
}

// Not a fixture test: it takes the display away for the span of one call.
TEST(GameWindowNoDisplay, SaysSoInOneLineNamingTheHeadlessFlagsAndExitsNonZero) {
    struct Env {
        std::string name, value;
        bool set;
    };
    std::vector<Env> saved;
    for (const char* n : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* v = std::getenv(n);
        saved.push_back({n, v ? v : "", v != nullptr});
        unsetenv(n);
    }
    std::string why;
    const bool display = eng::window::DisplayAvailable(&why);
    std::ostringstream out, err;
    app::RunOptions o;
    o.dataDir = (fs::temp_directory_path() / ("stackrun_nodisplay_" + std::to_string(getpid()))).string();
    const int code = display ? 0 : app::RunWindowed(o, out, err);
    for (const Env& e : saved)
        if (e.set) setenv(e.name.c_str(), e.value.c_str(), 1);
    fs::remove_all(o.dataDir);
    if (display) GTEST_SKIP() << "this machine shows windows without X or Wayland";
    EXPECT_EQ(code, eng::window::kExitNoDisplay);
    const std::string text = err.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("no display"), std::string::npos) << text;
    EXPECT_NE(text.find("--headless"), std::string::npos) << text;
    EXPECT_NE(text.find("--frames N"), std::string::npos) << text;
}

}  // namespace
