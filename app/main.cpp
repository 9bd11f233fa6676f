/*
 * Turns the command line into options and runs exactly one mode, whose result becomes the exit
 * code; arguments that fail to parse end with 2.
 */
#include <iostream>
#include <string>
#include <vector>

#include "HeadlessRunner.h"
#include "RunOptions.h"
#include "Tools.h"
#if STACKRUN_HAS_WINDOW
#include "WindowPlay.h"
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    app::ParseResult parsed = app::ParseArgs(args);
    if (!parsed.error.empty()) {
        std::cerr << "stackrun: " << parsed.error << "\n" << app::Usage();
        return 2;
    }
    const app::RunOptions& o = parsed.options;
    if (o.help) {
        std::cout << app::Usage();
        return 0;
    }
    // The modes are tested in a fixed order, so with several set, validate wins over printPrefs
    // and printPrefs over headless.
    if (o.validate) return app::RunValidate(o, std::cout, std::cerr);
    if (o.printPrefs) return app::RunPrintPrefs(o, std::cout, std::cerr);
    if (o.headless) return app::RunHeadless(o, std::cout, std::cerr).exitCode;
#if STACKRUN_HAS_WINDOW
    // Reached only when no earlier mode returned, which makes the window the default.
    return app::RunWindowed(o, std::cout, std::cerr);
#else
    std::cerr << "stackrun: this build has no window player; run it with --headless "
                 "(--frames N, --seconds S, --levels N or --until-level-end; --report FILE)\n";
    return 1;
#endif
}
