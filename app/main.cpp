#include <iostream>
#include <string>
#include <vector>

#include "HeadlessRunner.h"
#include "RunOptions.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    app::ParseResult parsed = app::ParseArgs(args);
    if (!parsed.error.empty()) {
        std::cerr << "stackrun: " << parsed.error << "\n" << app::Usage();
        return 2;
    }
    if (parsed.options.help) {
        std::cout << app::Usage();
        return 0;
    }
    if (!parsed.options.headless) {
        std::cerr << "stackrun: this build has no window player yet; run it with --headless "
                     "(--frames N or --seconds S, --report FILE)\n";
        return 1;
    }
    return app::RunHeadless(parsed.options, std::cout, std::cerr).exitCode;
}
