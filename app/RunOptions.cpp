#include "RunOptions.h"

#include <charconv>
#include <cmath>

namespace app {
namespace {

template <class T>
bool ParseNumber(const std::string& text, T& out) {
    if (text.empty()) return false;
    if constexpr (std::is_floating_point_v<T>) {
        try {
            size_t used = 0;
            const double v = std::stod(text, &used);
            if (used != text.size() || !std::isfinite(v)) return false;
            out = static_cast<T>(v);
            return true;
        } catch (...) {
            return false;
        }
    } else {
        const char* end = text.data() + text.size();
        auto [p, ec] = std::from_chars(text.data(), end, out);
        return ec == std::errc() && p == end;
    }
}

}  // namespace

std::string Usage() {
    return "usage: stackrun [--headless] [options]\n"
           "  --headless            run without a window at a fixed simulated frame time\n"
           "  --fps F               simulated frames per second (default 60)\n"
           "  --frames N            stop after N frames\n"
           "  --seconds S           stop after S simulated seconds\n"
           "  --scene NAME|INDEX    scene to start in (default: build index 0)\n"
           "  --seed N              seed of the game's random generator (default 1)\n"
           "  --data-dir DIR        where saved progress lives\n"
           "  --report FILE         write a JSON report of the run (- for standard output)\n"
           "  --input FILE          play scripted finger events (JSON lines) in a headless run\n"
           "  --screen WxH          screen size in pixels (default 720x1280)\n"
           "  --help                show this text\n";
}

ParseResult ParseArgs(const std::vector<std::string>& args) {
    ParseResult r;
    RunOptions& o = r.options;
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
            if (value(i, a, v) && (!ParseNumber(v, s) || s < 0))
                r.error = "--seconds takes a number of seconds, 0 or more";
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
        } else if (a == "--screen" || a == "--window") {
            if (value(i, a, v)) {
                const size_t x = v.find('x');
                int32_t w = 0, h = 0;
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
    return r;
}

}  // namespace app
