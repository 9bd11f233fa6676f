/*
 * Plays short headless games on a private copy of the shipped content, so one file at a time can
 * be swapped without touching the originals. The copy is made once per process, on first use, in a
 * scratch folder named after the process id. A run replaces a file, takes an empty data folder,
 * builds its options from both and plays. The replaced files must be restored afterwards, or the
 * next run would start from changed content. A failed check aborts the process, which is how a
 * fuzzer learns of a finding.
 */
#include "FuzzGame.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/HeadlessRunner.h"
#include "platform/core/Log.h"
#include "platform/render/DrawList.h"
#include "platform/render/FrameBuilder.h"

namespace fuzz {
namespace fs = std::filesystem;

namespace {

fs::path ShippedAssets() {
    if (const char* dir = std::getenv("STACKRUN_FUZZ_ASSETS")) return dir;
    return fs::path(STACKRUN_SOURCE_DIR) / "assets";
}

fs::path ScratchBase() {
    std::error_code ec;
    // Prefers the memory-backed folder where there is one, since every run rewrites files. The
    // error code keeps a missing folder from throwing.
    if (fs::is_directory("/dev/shm", ec)) return "/dev/shm";
    return fs::temp_directory_path();
}

}  // namespace

ContentCopy& ContentCopy::Get() {
    static ContentCopy copy;
    return copy;
}

namespace {
// The scratch folders of processes that are gone: a run that aborts (a
// finding) or is killed (fork mode's time limit) never removes its own.
void RemoveStaleCopies(const fs::path& base) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("stackrun-fuzz-", 0) != 0) continue;
        // The prefix is 14 characters long, so "stackrun-fuzz-4321" gives 4321. A name without a
        // number gives 0 and is skipped below.
        const long pid = std::strtol(name.c_str() + 14, nullptr, 10);
        // Signal 0 delivers nothing and only asks whether the process exists. Only "no such
        // process" leads to removal: a refusal for lack of permission means that it is alive, and
        // its folder stays.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
    }
}
}  // namespace

ContentCopy::ContentCopy() : m_Shipped(ShippedAssets()) {
    RemoveStaleCopies(ScratchBase());
    m_Scratch = ScratchBase() / ("stackrun-fuzz-" + std::to_string(::getpid()));
    m_Root = m_Scratch / "assets";
    // A dead process may have had the same id, so leftovers are cleared before copying.
    fs::remove_all(m_Scratch);
    fs::create_directories(m_Root);
    fs::copy(m_Shipped, m_Root, fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(m_Root))
        if (e.is_regular_file() && e.path().extension() == ".json")
            m_Files.push_back(fs::relative(e.path(), m_Root).generic_string());
    // The lookup is a binary search, which needs this order. It also makes an index into the list
    // mean the same file on every machine.
    std::sort(m_Files.begin(), m_Files.end());
    // The scratch folder goes with the process.
    std::atexit([] { fs::remove_all(Get().m_Scratch); });
}

bool ContentCopy::Has(const std::string& relative) const {
    return std::binary_search(m_Files.begin(), m_Files.end(), relative);
}

void ContentCopy::Replace(const std::string& relative, const std::string& text) {
    Check(Has(relative), "only files of the content are replaced");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the game opens it.
    std::ofstream(m_Root / relative, std::ios::binary | std::ios::trunc) << text;
    m_Replaced.push_back(relative);
}

void ContentCopy::Restore() {
    for (const std::string& r : m_Replaced) fs::copy_file(m_Shipped / r, m_Root / r, fs::copy_options::overwrite_existing);
    m_Replaced.clear();
}

fs::path ContentCopy::FreshDataDir() {
    const fs::path dir = m_Scratch / "data";
    // Removes the saves of the run before, so that progress cannot carry over from one input to
    // the next.
    fs::remove_all(dir);
    fs::create_directories(dir);
    ++m_Runs;
    return dir;
}

app::RunOptions ShortRun(const fs::path& dataDir, double seconds) {
    app::RunOptions o;
    o.headless = true;
    o.autoplay = true;
    o.levels = 2;
    o.seconds = seconds;
    o.fps = 20;
    o.dataDir = dataDir.string();
    o.assets = ContentCopy::Get().root().string();
    return o;
}

int Play(const app::RunOptions& options) {
    eng::Log::SetEcho(std::getenv("STACKRUN_FUZZ_LOG") != nullptr);
    std::ostringstream out, err;
    // What the window would draw is worked out too, every fourth frame
    // (without a GPU): the content's meshes, materials, particles and
    // interface reach the renderer's side of the game as well.
    eng::FrameBuilder builder;
    builder.textures().SetFolder(options.assets);
    eng::DrawList list;
    int64_t frame = 0;
    const app::RunOutcome r = app::RunHeadless(options, out, err, [&](eng::Engine& engine) {
        // Builds on frames 0, 4, 8 and so on.
        if (frame++ % 4 != 0) return;
        builder.Build(engine, options.screenWidth, options.screenHeight, list);
        (void)list.Estimate();
    });
    return r.exitCode;
}

void Check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::abort();
}

}  // namespace fuzz
