#pragma once
// Shared helpers of the window tests: a display for the tests that open a
// window (the one in DISPLAY, or an Xvfb server started for the test run and
// stopped when it ends) and a small code-built scene.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window/WindowRunner.h"

namespace stackrun_test {

// Ensures a display; returns false with the reason when none can be had
// (the caller skips). Started at most once per process.
bool EnsureDisplay(std::string& why);
extern bool g_OpenedDisplay;

// Screenshots are deleted after the test unless STACKRUN_KEEP_SHOTS is set.
bool KeepShots();

// Reads a PNG as 8-bit RGBA rows, top row first; false if it cannot be read.
bool LoadRgba(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba);

// A window of the given size without sound or vsync, as every window test
// opens one.
inline eng::window::WindowOptions QuietWindow(int32_t width, int32_t height) {
    eng::window::WindowOptions o;
    o.width = width;
    o.height = height;
    o.sound = false;
    o.vsync = false;
    // The tests push focus changes and count on their frame limits coming.
    o.holdWhenUnfocused = false;
    return o;
}

}  // namespace stackrun_test
