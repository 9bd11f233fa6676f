// What drawing the crowd mode costs: draw calls and triangles per frame as the
// crowd grows (instancing keeps the calls flat), and the time of a drawn frame
// against an empty one (clear and swap) measured in the same run, on whatever
// GL the display offers (Mesa's software renderer under Xvfb when there is no
// display: LP_NUM_THREADS=2 by default).
//
//   env -u DISPLAY taskset -c 2-4 build/window-play/bench/window/bench_window --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Counters: bots, draw_calls, triangles (per frame, counted by the GL
// renderer while drawing), frame_ms (build + draw + swap, finished), and
// x_empty (that frame's time over the median of 60 empty frames measured just
// before). The screen layer frames are the floor under a scene that covers
// the whole screen.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include "../../tests/window/WindowFixture.h"
#include "bench/common/AllocationCounter.h"
#include "app/GameSetup.h"
#include "modes/crowd/CrowdController.h"
#include "modes/crowd/FollowerBot.h"
#include "modes/crowd/LevelController.h"
#include "modes/crowd/SGameController.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/render/DrawList.h"
#include "platform/render/FrameBuilder.h"
#include "platform/render/GlRenderer.h"
#include "platform/render/RenderSettings.h"

namespace {

constexpr int kWidth = 720, kHeight = 1280;

// One 720x1280 window with a GL 3.3 core context for the whole run. It is
// shown, as the game's is: a hidden window's swap copies nothing.
struct GlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::unique_ptr<eng::GlRenderer> renderer;
    std::string error;
    int w = kWidth, h = kHeight;

    GlWindow() {
        std::string why;
        if (!stackrun_test::EnsureDisplay(why)) {
            error = "no display: " + why;
            return;
        }
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = std::string("SDL: ") + SDL_GetError();
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window = SDL_CreateWindow("bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                  SDL_WINDOW_OPENGL);
        if (!window || !(context = SDL_GL_CreateContext(window))) {
            error = std::string("no GL 3.3 context: ") + SDL_GetError();
            return;
        }
        SDL_GL_MakeCurrent(window, context);
        SDL_GL_SetSwapInterval(0);  // time the work, not the display's refresh
        SDL_GL_GetDrawableSize(window, &w, &h);
        renderer = std::make_unique<eng::GlRenderer>();
        if (!renderer->Init()) error = "the renderer cannot start";
    }
    ~GlWindow() {
        renderer.reset();
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    void Swap() {
        SDL_GL_SwapWindow(window);
        glFinish();
    }
};

GlWindow& Window() {
    static GlWindow w;
    return w;
}

// The game at level 1 of the crowd mode just after the start, with `bots`
// bots in its crowd.
struct TempData {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("stackrun_bench_" + std::to_string(getpid()));
    TempData() { std::filesystem::remove_all(dir); }
    ~TempData() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Adds bots up to `wanted`, standing in rows of nine across the straight
// track from just behind the leader forwards, clear of the bots already there.
// Spawned where the crowd controller puts them (on the leader, once its spawn
// offsets run out) they would overlap, and the physics would push the pile
// through the floor into the water within a few frames.
void GrowCrowd(::CrowdController& crowd, int32_t wanted) {
    constexpr int kColumns = 9;
    constexpr float kSpacing = 10.5f;  // a bot is 10 wide
    const std::optional<eng::Vector3> leader = crowd.LeaderPosition();
    if (!leader) return;
    std::vector<eng::Vector3> taken;
    for (const eng::Ref<FollowerBot>& b : crowd.Bots())
        if (FollowerBot* bot = b.Get()) taken.push_back(bot->transform().position());
    taken.push_back(*leader);
    const size_t before = crowd.Bots().size();
    crowd.SpawnBots(wanted - crowd.AliveBotCount());
    size_t slot = 0;
    for (size_t i = before; i < crowd.Bots().size(); ++i) {
        FollowerBot* bot = crowd.Bots()[i].Get();
        if (!bot) continue;
        eng::Vector3 p;
        for (;; ++slot) {
            const int column = static_cast<int>(slot % kColumns), row = static_cast<int>(slot / kColumns);
            p = eng::Vector3((column - (kColumns - 1) / 2) * kSpacing, leader->y, leader->z - 45.0f + row * kSpacing);
            const bool clear = std::none_of(taken.begin(), taken.end(), [&](const eng::Vector3& q) {
                return glm::distance(eng::Vector3(q.x, 0, q.z), eng::Vector3(p.x, 0, p.z)) < kSpacing;
            });
            if (clear) break;
        }
        ++slot;
        bot->transform().SetPosition(p);
    }
}

struct CrowdScene {
    TempData data;  // a fresh player's saved data, gone after the engine
    eng::Engine engine;
    int32_t bots = 0;
    explicit CrowdScene(int32_t wanted) {
        eng::Log::SetEcho(false);
        eng::Random::InitState(1);
        engine.screen().width = kWidth;
        engine.screen().height = kHeight;
        app::RunOptions o;
        o.dataDir = data.dir.string();
        app::InstallGame(engine, o);
        engine.LoadSceneNow(0);
        for (int i = 0; i < 60; ++i) engine.Step(1.0f / 60);  // the splash, then the level is built
        SGameController* gm = SGameController::Existing();
        ::CrowdController* crowd = gm ? gm->CrowdController() : nullptr;
        // Start the run (the prompt goes) and let the level's crowd fall into
        // its formation.
        if (::LevelController* flow = gm ? gm->LevelController() : nullptr) flow->HandleGameStart();
        for (int i = 0; i < 30; ++i) engine.Step(1.0f / 60);
        if (crowd && crowd->AliveBotCount() < wanted) GrowCrowd(*crowd, wanted);
        // One step poses the newcomers; the frame measured is then held still.
        engine.Step(1.0f / 60);
        bots = crowd ? crowd->AliveBotCount() : 0;
        eng::Log::SetEcho(true);
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The median of 60 empty frames of the window, each a clear and a swap,
// finished, one after another.
double EmptyFrameSeconds(GlWindow& w, const eng::RenderSettings& s) {
    std::vector<double> t;
    for (int i = 0; i < 60; ++i) {
        const auto a = std::chrono::steady_clock::now();
        w.renderer->Clear(s, w.w, w.h);
        w.Swap();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    return Median(t);
}

void BM_EmptyFrame(benchmark::State& state) {
    GlWindow& w = Window();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    eng::RenderSettings s;
    for (auto _ : state) {
        w.renderer->Clear(s, w.w, w.h);
        w.Swap();
    }
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least a frame of the crowd mode can cost on this GL: every pixel of
// the screen shaded once, by one quad over the whole window drawn with the
// depth test on, as the scene's nearest surface would be. Arg 0 shades a flat
// colour, arg 1 a colour with a fog worked out per pixel from the distance to
// the eye (as the far water and track are). Raw GL, not the game's renderer:
// this is what the driver charges for a screen of pixels, the floor under any
// scene that covers the screen.
struct ScreenLayer {
    GLuint program = 0, vao = 0, vbo = 0;
    std::string error;
    explicit ScreenLayer(bool fog) {
        const char* vs = R"(#version 330 core
layout(location = 0) in vec2 a_Position;
out vec3 v_Eye;
void main() {
    v_Eye = vec3(a_Position.x * 300.0, 100.0, a_Position.y * 900.0 + 1000.0);
    gl_Position = vec4(a_Position, 0.5, 1.0);
})";
        const char* flat = R"(#version 330 core
in vec3 v_Eye;
out vec4 o_Color;
void main() { o_Color = vec4(0.2, 0.45, 0.8, 1.0); })";
        const char* fogged = R"(#version 330 core
in vec3 v_Eye;
out vec4 o_Color;
void main() {
    float f = clamp(length(v_Eye) * -0.001 + 1.9, 0.0, 1.0);
    o_Color = vec4(mix(vec3(0.6, 0.7, 0.8), vec3(0.2, 0.45, 0.8), f), 1.0);
})";
        auto compile = [&](GLenum type, const char* src) {
            GLuint s = glCreateShader(type);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            GLint ok = 0;
            glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
            if (!ok) error = "a screen layer shader does not compile";
            return s;
        };
        const GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fog ? fogged : flat);
        program = glCreateProgram();
        glAttachShader(program, v);
        glAttachShader(program, f);
        glLinkProgram(program);
        glDeleteShader(v);
        glDeleteShader(f);
        const float quad[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
        glEnableVertexAttribArray(0);
        glBindVertexArray(0);
    }
    ~ScreenLayer() {
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
    }
    void Draw(int32_t width, int32_t height) const {
        glViewport(0, 0, width, height);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glUseProgram(program);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glBindVertexArray(0);
    }
};

void BM_ScreenLayerFrame(benchmark::State& state) {
    GlWindow& w = Window();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    eng::RenderSettings s;
    const double empty = EmptyFrameSeconds(w, s);
    ScreenLayer layer(state.range(0) == 1);
    if (!layer.error.empty()) {
        state.SkipWithError(layer.error.c_str());
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        w.renderer->Clear(s, w.w, w.h);
        layer.Draw(w.w, w.h);
        w.Swap();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    const double frame = Median(times);
    state.counters["fog"] = static_cast<double>(state.range(0));
    state.counters["frame_ms"] = frame * 1e3;
    state.counters["empty_ms"] = empty * 1e3;
    state.counters["x_empty"] = empty > 0 ? frame / empty : 0;
}
BENCHMARK(BM_ScreenLayerFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CrowdFrame(benchmark::State& state) {
    GlWindow& w = Window();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    CrowdScene scene(static_cast<int32_t>(state.range(0)));
    if (scene.bots == 0) {
        state.SkipWithError("the crowd level did not load (no assets?)");
        return;
    }
    const eng::RenderSettings& settings = eng::RenderSettings::Of(scene.engine);
    const double empty = EmptyFrameSeconds(w, settings);
    eng::FrameBuilder builder;
    eng::DrawList list;
    eng::RenderStats stats;
    std::vector<double> times, built, drawn;
    const size_t frames = static_cast<size_t>(state.max_iterations);
    times.reserve(frames);
    built.reserve(frames);
    drawn.reserve(frames);
    // Heap allocations of building and drawing, past the first frame (which
    // sizes the lists that later frames reuse).
    long allocs = 0;
    size_t frame = 0;
    for (auto _ : state) {
        const long before = bench::Allocations();
        const auto a = std::chrono::steady_clock::now();
        builder.Build(scene.engine, w.w, w.h, list);
        const auto b = std::chrono::steady_clock::now();
        w.renderer->Draw(list, settings, w.w, w.h);
        const auto c = std::chrono::steady_clock::now();
        if (frame++ > 0) allocs += bench::Allocations() - before;
        w.Swap();
        const auto d = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double>(d - a).count());
        built.push_back(std::chrono::duration<double>(b - a).count());
        drawn.push_back(std::chrono::duration<double>(c - b).count());
        stats = w.renderer->lastStats();
    }
    const double median = Median(times);
    // STACKRUN_BENCH_SHOT=DIR writes the last frame of each crowd size there
    // (crowd_N.png), to compare pictures across renderer changes.
    if (const char* dir = std::getenv("STACKRUN_BENCH_SHOT")) {
        builder.Build(scene.engine, w.w, w.h, list);
        w.renderer->Draw(list, settings, w.w, w.h);
        std::vector<uint8_t> rgba;
        if (w.renderer->ReadPixels(w.w, w.h, rgba))
            eng::WritePng(std::string(dir) + "/crowd_" + std::to_string(state.range(0)) + ".png", w.w, w.h, rgba);
        w.Swap();
    }
    // Where the frame's time goes: building the list and making the draw calls
    // run on this thread (the software renderer shades vertices and bins
    // triangles inside the draw calls); the rest is the swap waiting for the
    // pixels and copying them to the display.
    state.counters["build_ms"] = Median(built) * 1e3;
    state.counters["draw_ms"] = Median(drawn) * 1e3;
    state.counters["bots"] = scene.bots;
    state.counters["draw_calls"] = stats.drawCalls;
    state.counters["triangles"] = static_cast<double>(stats.triangles);
    state.counters["frame_ms"] = median * 1e3;
    state.counters["empty_ms"] = empty * 1e3;
    state.counters["x_empty"] = empty > 0 ? median / empty : 0;
    state.counters["allocs_per_frame"] = frame > 1 ? static_cast<double>(allocs) / static_cast<double>(frame - 1) : 0;
}
BENCHMARK(BM_CrowdFrame)->Arg(1)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
