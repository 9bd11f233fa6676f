#include "Tools.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "GameSetup.h"
#include "platform/content/Content.h"
#include "platform/services/Services.h"

namespace app {
namespace fs = std::filesystem;

namespace {

// The assets folder a named file or folder lies in: the nearest folder, from
// the path itself upwards, that holds build.json, as every assets folder does.
// Empty when there is none.
fs::path EnclosingAssetsFolder(const fs::path& p) {
    std::error_code ec;
    fs::path dir = fs::absolute(p, ec).lexically_normal();
    if (ec) return {};
    if (!dir.has_filename()) dir = dir.parent_path();  // "assets/" is "assets"
    if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
    for (;; dir = dir.parent_path()) {
        if (fs::is_regular_file(dir / "build.json", ec)) return dir;
        if (dir == dir.parent_path()) return {};
    }
}

}  // namespace

int RunValidate(const RunOptions& options, std::ostream& out, std::ostream& err) {
    RegisterGameTypes();
    const fs::path root = ResolveAssetsRoot(options);
    std::error_code ec;
    if (options.validatePaths.empty() && !fs::is_directory(root, ec)) {
        err << "stackrun: no assets folder at " << root.string() << " (give one with --assets DIR)\n";
        return 1;
    }
    // The references in a file resolve in the assets folder it belongs to, so
    // each named path is checked against the one it lies in (a copy of the
    // content is checked as a whole); --assets, when given, holds for all,
    // and a path in no assets folder is checked against the default one.
    struct Group {
        fs::path root;
        bool enclosing = false;  // the folder the paths lie in, not --assets or the default
        std::vector<fs::path> paths;
    };
    std::vector<Group> groups;
    if (options.validatePaths.empty()) groups.push_back({root, false, {}});
    for (const std::string& p : options.validatePaths) {
        if (!fs::exists(p, ec)) {
            err << "stackrun: " << p << " does not exist\n";
            return 1;
        }
        const fs::path enclosing = options.assets.empty() ? EnclosingAssetsFolder(p) : fs::path();
        const fs::path& folder = enclosing.empty() ? root : enclosing;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.root == folder; });
        if (g == groups.end()) g = groups.insert(groups.end(), Group{folder, !enclosing.empty(), {}});
        g->paths.emplace_back(p);
    }
    eng::content::ValidationReport report;
    for (const Group& g : groups) {
        eng::content::ValidationReport part = eng::content::Validate(g.paths, g.root);
        // Files are named from their assets folder; when several are checked,
        // the name starts with the folder, so that two copies can be told apart.
        for (eng::content::Fault& f : part.faults) {
            if (groups.size() > 1 && g.enclosing) f.file = (g.root / f.file).generic_string();
            report.faults.push_back(std::move(f));
        }
        report.filesChecked += part.filesChecked;
    }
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
