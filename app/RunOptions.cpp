/*
 * Turns the command line into RunOptions, or into one error message. ParseArgs walks the arguments
 * once, left to right, and stops at the first fault; numbers go through ParseNumber, which accepts
 * a text only as a whole. Once all flags are known, it checks the combinations that cannot work
 * together. The options are meant for use only when the error is empty, because a failed parse can
 * leave them partly filled.
 */
#include "RunOptions.h"

#include <charconv>
#include <cmath>

namespace app {
namespace {

// Reads a number that must fill the whole text: "60" passes, "60fps" and "" do not. A false result
// says nothing about `out`, which an integer parse may already have changed: "12abc" leaves 12
// there.
template <class T>
bool ParseNumber(const std::string& text, T& out) {
    if (text.empty()) return false;
    if constexpr (std::is_floating_point_v<T>) {
        try {
            size_t used = 0;
            const double v = std::stod(text, &used);
            // stod stops quietly at the first character it cannot use, so the count of characters
            // read is compared with the length. It also accepts "inf" and "nan", which the finite
            // test turns away.
            if (used != text.size() || !std::isfinite(v)) return false;
            out = static_cast<T>(v);
            return true;
        } catch (...) {
            // stod throws both for text that is no number and for one out of range, such as
            // "1e999"; either is just a bad value here.
            return false;
        }
    } else {
        const char* end = text.data() + text.size();
        // from_chars takes no leading space or plus sign, and reports a value too large for the
        // type as an error instead of wrapping it.
        auto [p, ec] = std::from_chars(text.data(), end, out);
        return ec == std::errc() && p == end;
    }
}

}  // namespace

// Nothing ties this text to ParseArgs, so a new flag needs a line here as well as a branch there.
// RunHeadless also prints it when a run has no length or names an unknown scene.
std::string Usage() {
    return "usage: stackrun [--headless] [options]\n"
           "  --headless            run without a window at a fixed simulated frame time\n"
           "  --fps F               simulated frames per second (default 60)\n"
           "  --frames N            stop after N frames\n"
           "  --seconds S           stop after S simulated seconds\n"
           "  --scene NAME|INDEX    scene to start in (default: build index 0)\n"
           "  --seed N              seed of the game's random generator (default 1)\n"
           "  --data-dir DIR        where saved progress lives (default: $XDG_DATA_HOME/stackrun,\n"
           "                        else ~/.local/share/stackrun)\n"
           "  --report FILE         write a JSON report of the run (- for standard output)\n"
           "  --input FILE          play scripted finger events (JSON lines) in a headless run; a\n"
           "                        session recorded with --record replays on its own frame steps\n"
           "  --screen WxH          screen size in pixels (default 720x1280; --window is the same)\n"
           "  --assets DIR          content folder (default: the source tree's assets/, or assets/\n"
           "                        next to the executable)\n"
           "  --autoplay            the autopilot plays, through the same finger events as a person\n"
           "  --levels N            play N levels in a row (pressing next), then stop\n"
           "  --until-level-end     stop a second after the first game over\n"
           "  --validate [PATH...]  check every content file (or those named) and exit; a named\n"
           "                        path is checked against the assets folder it lies in (the\n"
           "                        nearest holding build.json), or against --assets when given\n"
           "  --print-prefs         print the saved settings of the data folder and exit\n"
           "  --fullscreen          window player: fill the screen\n"
           "  --record FILE         window player: write finger events and frame steps to FILE\n"
           "  --screenshot FILE.png window player: write a frame to a PNG and exit\n"
           "  --screenshot-frame N  the frame --screenshot takes\n"
           "  --help                show this text\n";
}

// Expects the arguments without the program name, which would be refused as unknown. When a flag
// that takes a single value is repeated, the last one wins; --validate paths add up. --help does
// not end the parsing, so a fault after it is still reported.
ParseResult ParseArgs(const std::vector<std::string>& args) {
    ParseResult r;
    RunOptions& o = r.options;
    // Takes the next argument as the flag's value and moves the caller's index past it, so the
    // loop does not read it as a flag. The value is taken whatever it looks like, which lets "-"
    // reach --report. With nothing left it sets the error, and that ends the loop.
    auto value = [&](size_t& i, const std::string& flag, std::string& out) {
        if (i + 1 >= args.size()) {
            r.error = flag + " needs a value";
            return false;
        }
        out = args[++i];
        return true;
    };
    for (size_t i = 0; i < args.size() && r.error.empty(); ++i) {
        const std::string& a = args[i];
        std::string v;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--fps") {
            // The upper limit also keeps frame counts small enough: 10000 frames a second for the
            // longest --seconds, 10^9, makes 10^13 frames, which fits in 64 bits.
            if (value(i, a, v) && (!ParseNumber(v, o.fps) || o.fps <= 0 || o.fps > 10000))
                r.error = "--fps takes a number of frames per second above 0";
        } else if (a == "--frames") {
            int64_t n = 0;
            if (value(i, a, v) && (!ParseNumber(v, n) || n < 0))
                r.error = "--frames takes a whole number of frames, 0 or more";
            else
                o.frames = n;
        } else if (a == "--seconds") {
            double s = 0;
            // A bound, so that the run's frame count (seconds times frames a
            // second) always fits; 10^9 s is 31 years of play.
            if (value(i, a, v) && (!ParseNumber(v, s) || s < 0 || s > 1e9))
                r.error = "--seconds takes a number of seconds, from 0 to 1000000000";
            else
                o.seconds = s;
        } else if (a == "--scene") {
            if (value(i, a, v)) o.scene = v;
        } else if (a == "--seed") {
            if (value(i, a, v) && !ParseNumber(v, o.seed)) r.error = "--seed takes a whole number, 0 or more";
        } else if (a == "--data-dir") {
            if (value(i, a, v)) {
                if (v.empty()) r.error = "--data-dir takes a folder";
                o.dataDir = v;
            }
        } else if (a == "--report") {
            if (value(i, a, v)) {
                if (v.empty()) r.error = "--report takes a file name or -";
                o.report = v;
            }
        } else if (a == "--input") {
            if (value(i, a, v)) {
                if (v.empty()) r.error = "--input takes a file";
                o.input = v;
            }
        } else if (a == "--assets") {
            if (value(i, a, v)) {
                if (v.empty()) r.error = "--assets takes a folder";
                o.assets = v;
            }
        } else if (a == "--autoplay") {
            o.autoplay = true;
        } else if (a == "--levels") {
            int32_t n = 0;
            if (value(i, a, v) && (!ParseNumber(v, n) || n < 1))
                r.error = "--levels takes a whole number of levels, 1 or more";
            else
                o.levels = n;
        } else if (a == "--until-level-end") {
            o.untilLevelEnd = true;
        } else if (a == "--validate") {
            o.validate = true;
            // Every following argument that is not a flag names a file or folder to check.
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                // An empty name is a fault here instead of a path. In "--validate a.json b
                // --headless" two paths are collected, and --headless is left for the outer loop.
                if (args[i + 1].empty()) {
                    r.error = "--validate takes file or folder names";
                    break;
                }
                o.validatePaths.push_back(args[++i]);
            }
        } else if (a == "--print-prefs") {
            o.printPrefs = true;
        } else if (a == "--fullscreen") {
            o.fullscreen = true;
        } else if (a == "--record") {
            if (value(i, a, v)) {
                if (v.empty()) r.error = "--record takes a file";
                o.record = v;
            }
        } else if (a == "--screenshot") {
            if (value(i, a, v)) {
                // The length test asks for a name before the ending, so ".png" alone is refused.
                // Only all-lower or all-upper endings match.
                const bool png = v.size() > 4 && (v.ends_with(".png") || v.ends_with(".PNG"));
                if (!png) r.error = "--screenshot takes a file name ending in .png";
                o.screenshot = v;
            }
        } else if (a == "--screenshot-frame") {
            int64_t n = 0;
            if (value(i, a, v) && (!ParseNumber(v, n) || n < 0))
                r.error = "--screenshot-frame takes a frame number, 0 or more";
            else
                o.screenshotFrame = n;
        } else if (a == "--screen" || a == "--window") {
            if (value(i, a, v)) {
                const size_t x = v.find('x');
                int32_t w = 0, h = 0;
                // The test for a missing "x" has to come first, because the substr calls rely on
                // its position. "720x1280" splits into 720 and 1280; "720x" fails on its empty
                // half, and "1x2x3" fails because "2x3" is not a whole number.
                if (x == std::string::npos || !ParseNumber(v.substr(0, x), w) || !ParseNumber(v.substr(x + 1), h) ||
                    w < 16 || h < 16 || w > 16384 || h > 16384)
                    r.error = a + " takes WIDTHxHEIGHT in pixels, for example 720x1280";
                o.screenWidth = w;
                o.screenHeight = h;
            }
        } else {
            r.error = "unknown argument: " + a;
        }
    }
    // Both play with the one finger; their presses would tangle.
    if (r.error.empty() && o.autoplay && !o.input.empty()) r.error = "--autoplay and --input both play the game; give one";
    // What only a window does is refused without one rather than left undone.
    if (r.error.empty() && o.headless) {
        // Checked after the loop, since the flags may come in any order. Only the first clash
        // found is reported.
        if (!o.record.empty()) r.error = "--record records a session in the window; it does nothing with --headless";
        else if (!o.screenshot.empty()) r.error = "--screenshot takes a picture of the window; it does nothing with --headless";
        else if (o.fullscreen) r.error = "--fullscreen fills the screen with the window; it does nothing with --headless";
    }
    if (r.error.empty() && o.screenshotFrame && o.screenshot.empty())
        r.error = "--screenshot-frame says which frame --screenshot takes; give --screenshot too";
    return r;
}

}  // namespace app
