#include "Tools.h"

#include <filesystem>
#include <ostream>
#include <system_error>

#include "GameSetup.h"
#include "platform/content/Content.h"
#include "platform/services/Services.h"

namespace app {
namespace fs = std::filesystem;

int RunValidate(const RunOptions& options, std::ostream& out, std::ostream& err) {
    RegisterGameTypes();
    const fs::path root = ResolveAssetsRoot(options);
    std::error_code ec;
    if (options.validatePaths.empty() && !fs::is_directory(root, ec)) {
        err << "stackrun: no assets folder at " << root.string() << " (give one with --assets DIR)\n";
        return 1;
    }
    std::vector<fs::path> paths;
    for (const std::string& p : options.validatePaths) {
        if (!fs::exists(p, ec)) {
            err << "stackrun: " << p << " does not exist\n";
            return 1;
        }
        paths.emplace_back(p);
    }
    const eng::content::ValidationReport report = eng::content::Validate(paths, root);
    out << eng::content::FormatReport(report);
    if (report.filesChecked == 0) {
        err << "stackrun: no content files to check\n";
        return 1;
    }
    return report.ExitCode();
}

int RunPrintPrefs(const RunOptions& options, std::ostream& out, std::ostream&) {
    out << eng::services::PrintPrefs(ResolveDataDir(options)).dump(2) << "\n";
    return 0;
}

}  // namespace app
