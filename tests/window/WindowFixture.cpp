#include "WindowFixture.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stb/stb_image.h>

extern char** environ;

namespace stackrun_test {
namespace {

struct XvfbServer {
    pid_t pid = -1;
    ~XvfbServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};
XvfbServer g_Server;

// Starts Xvfb on a free display number, which it writes to a pipe once it
// accepts connections (-displayfd), so no waiting by the clock is needed.
bool StartXvfb(std::string& why) {
    int fds[2];
    if (pipe(fds) != 0) {
        why = "no pipe for Xvfb";
        return false;
    }
    const std::string fd = std::to_string(fds[1]);
    // -noreset: by default the server resets whenever its last client leaves,
    // and a window opened during that reset finds no display; the tests open
    // and close windows one after another.
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1400x24", "-nolisten", "tcp",
                          "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        why = std::string("Xvfb cannot be started: ") + std::strerror(rc);
        return false;
    }
    g_Server.pid = pid;
    char buf[32] = {};
    ssize_t n = 0, got = 0;
    while (got < static_cast<ssize_t>(sizeof buf) - 1 && (n = read(fds[0], buf + got, sizeof buf - 1 - static_cast<size_t>(got))) > 0) {
        got += n;
        if (std::memchr(buf, '\n', static_cast<size_t>(got))) break;
    }
    close(fds[0]);
    if (got <= 0) {
        why = "Xvfb started but reported no display";
        return false;
    }
    const std::string display = ":" + std::string(buf, std::strcspn(buf, "\n"));
    setenv("DISPLAY", display.c_str(), 1);
    return true;
}

}  // namespace

bool g_OpenedDisplay = false;

bool KeepShots() { return std::getenv("STACKRUN_KEEP_SHOTS") != nullptr; }

bool LoadRgba(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba) {
    int channels = 0;
    uint8_t* d = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (!d) return false;
    rgba.assign(d, d + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    stbi_image_free(d);
    return true;
}

bool EnsureDisplay(std::string& why) {
    static bool tried = false, ok = false;
    static std::string reason;
    if (!tried) {
        tried = true;
        // Software GL, two threads: the same picture on every machine.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("LP_NUM_THREADS", "2", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        const char* d = std::getenv("DISPLAY");
        ok = (d && *d) || StartXvfb(reason);
        g_OpenedDisplay = ok;
    }
    why = reason;
    return ok;
}

}  // namespace stackrun_test

// The X, GL and D-Bus libraries a window pulls in keep allocations until exit
// and unload their drivers first, so their leak reports name no module and
// cannot be suppressed by library. Leak checking stays on for a test process
// that never opened a display.
extern "C" int __lsan_is_turned_off() { return stackrun_test::g_OpenedDisplay ? 1 : 0; }
