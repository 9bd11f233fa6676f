/*
 * Connects content files to the engine and checks them without running the game. Install reads
 * build.json into the engine's scene list and sets the function that later loads each scene file
 * through LoadSceneFile. Validate reads the same kinds of file with a cache of its own and gathers
 * the faults into a report, which FormatReport turns into text. Both use ReadBuildList, so a build
 * list is held to the same rules at start and in a check. Problems in content go to a fault sink,
 * and reading carries on where it can.
 */
#include "Content.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "AssetStore.h"
#include "ContentFile.h"
#include "Resources.h"
#include "SceneFile.h"
#include "Template.h"
#include "platform/core/Log.h"
#include "platform/core/PrintableText.h"
#include "platform/core/Transform.h"

namespace eng::content {
namespace fs = std::filesystem;
using nlohmann::json;

void RegisterEngineTypes() {
    RegisterType<Transform>();
    RegisterType<Template>();
}

namespace {

struct BuildList {
    std::vector<SceneEntry> scenes;
    bool ok = false;
};

// Why the file a build list entry names cannot be shown as a scene, or empty.
// Only its "type" is looked at: a scene's own faults are reported with its
// file, when it is checked or loaded.
std::string NotAScene(const fs::path& f, const std::string& path) {
    const std::string quoted = "\"" + path + "\"";
    std::error_code ec;
    if (fs::is_directory(f, ec)) return quoted + " is a folder, not a scene file";
    if (f.extension() != ".json") return quoted + " is a " + f.extension().string() + " file, not a scene";
    // The quiet sink is used because this read only peeks at the type; a file that cannot be read
    // gives an empty answer here, not a wrong-kind message.
    FaultSink quiet = FaultSink::Quiet();
    std::optional<json> doc = ReadJsonFile(f, path, quiet);
    // A missing or non-text "type" also counts as no objection, as does "Scene". A template named
    // by mistake gives: "templates/Bot" is a Template file, not a Scene.
    if (!doc || !doc->is_object()) return {};
    auto t = doc->find("type");
    if (t == doc->end() || !t->is_string() || *t == "Scene") return {};
    return quoted + " is a " + t->get<std::string>() + " file, not a Scene";
}

// build.json: {"format": 1, "type": "BuildList", "scenes": ["scenes/Splash", {"name": "Crowd", "path": "scenes/Crowd"}]}
BuildList ReadBuildList(const json& doc, const std::string& file, const fs::path& assetsRoot, FaultSink& faults) {
    BuildList out;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "format" && it.key() != "type" && it.key() != "scenes")
            faults.Add(file, PointerJoin("", it.key()), "unknown key; a build list has \"format\", \"type\" and \"scenes\"");
    auto scenes = doc.find("scenes");
    // The one case that leaves ok false. Faults in single entries, or an empty list, are reported
    // but the list is still used.
    if (scenes == doc.end() || !scenes->is_array()) {
        faults.Add(file, "/scenes", scenes == doc.end() ? "\"scenes\" is missing"
                                                        : "expected an array of scenes, got " + KindOf(*scenes));
        return out;
    }
    // An empty list leaves the game nothing to start with.
    if (scenes->empty()) faults.Add(file, "/scenes", "the build list has no scenes; the game starts with scene 0");
    std::set<std::string> names;
    for (size_t i = 0; i < scenes->size(); ++i) {
        const json& e = (*scenes)[i];
        const std::string p = PointerJoin("/scenes", i);
        SceneEntry entry;
        bool written = true;  // a path is written (an empty one too), so it is checked
        if (e.is_string()) {
            entry.path = e.get<std::string>();
        } else if (e.is_object() && e.contains("path") && e["path"].is_string()) {
            entry.path = e["path"].get<std::string>();
            if (auto n = e.find("name"); n != e.end()) {
                if (n->is_string())
                    entry.name = n->get<std::string>();
                else
                    faults.Add(file, PointerJoin(p, "name"), "expected a string, got " + KindOf(*n));
            }
            for (auto it = e.begin(); it != e.end(); ++it)
                if (it.key() != "name" && it.key() != "path")
                    faults.Add(file, PointerJoin(p, it.key()), "unknown key; a scene entry has \"name\" and \"path\"");
        } else {
            faults.Add(file, p, "expected a scene path or {\"name\", \"path\"}, got " + KindOf(e));
            // Kept as an empty scene so the build indexes after it stay where the designer put them.
            written = false;
        }
        // Every entry must lead to a scene file: anything else (a template, an
        // asset, the build list itself, a folder, nothing) loads as a blank scene.
        if (written) {
            const std::string pathPointer = e.is_string() ? p : PointerJoin(p, "path");
            std::string error;
            const fs::path f = ResolveAssetPath(entry.path, assetsRoot, error);
            if (f.empty())
                faults.Add(file, pathPointer, error);
            else if (std::string why = NotAScene(f, entry.path); !why.empty())
                faults.Add(file, pathPointer, why);
        }
        // A name left out is taken from the last part of the path: "scenes/Splash" becomes
        // "Splash". An entry with no path is named by its index, such as "Scene 2".
        if (entry.name.empty()) entry.name = entry.path.empty() ? "Scene " + std::to_string(i) : fs::path(entry.path).filename().string();
        // Default names can clash too: "a/Intro" and "b/Intro" are both "Intro". The second is
        // reported but still added, so that later entries keep their build indexes.
        if (!names.insert(entry.name).second)
            faults.Add(file, p, "two scenes are named \"" + entry.name + "\"; loading by name finds the first");
        out.scenes.push_back(std::move(entry));
    }
    out.ok = true;
    return out;
}

// Gives the document only if it can be read, has a valid header and is of the wanted type; in the
// last case a mismatch is added as a fault at /type.
std::optional<json> ReadTyped(const fs::path& path, const std::string& name, const char* wantedType, FaultSink& faults) {
    std::optional<json> doc = ReadJsonFile(path, name, faults);
    if (!doc) return std::nullopt;
    std::optional<std::string> type = CheckHeader(*doc, name, faults);
    if (!type) return std::nullopt;
    if (*type != wantedType) {
        faults.Add(name, "/type", "expected a " + std::string(wantedType) + " file, got \"" + *type + "\"");
        return std::nullopt;
    }
    return doc;
}

}  // namespace

bool Install(Engine& engine, const fs::path& assetsRoot) {
    Resources::SetAssetsRoot(assetsRoot);
    FaultSink faults;
    const fs::path file = assetsRoot / "build.json";
    std::optional<json> doc;
    try {
        doc = ReadTyped(file, DisplayName(file), "BuildList", faults);
    } catch (const std::exception& e) {
        faults.Add(DisplayName(file), "", e.what());
    }
    // Set before the build list is judged, so the engine has a scene loader even when Install
    // returns false. The root is captured by copy because the function outlives this call.
    engine.SetSceneFileLoader([assetsRoot](Scene& scene, const SceneEntry& entry) {
        std::string error;
        fs::path f = ResolveAssetPath(entry.path, assetsRoot, error);
        if (f.empty()) {
            Log::Error("Scene '" + entry.name + "': " + error);
            return false;
        }
        return LoadSceneFile(scene, f);
    });
    // On either failure the engine's build list is not touched.
    if (!doc) return false;
    BuildList list = ReadBuildList(*doc, DisplayName(file), assetsRoot, faults);
    if (!list.ok) return false;
    engine.SetBuildList(std::move(list.scenes));
    return true;
}

bool LoadSceneFile(Scene& scene, const fs::path& file) {
    const std::string name = DisplayName(file);
    AssetCache& cache = AssetCache::Shared();
    FaultSink& faults = cache.faults();
    try {
        std::optional<json> doc = ReadTyped(file, name, "Scene", faults);
        if (!doc) return false;
        // The whole file is parsed before BuildTree is given the scene, so a file that cannot be
        // read or parsed adds nothing to it.
        std::shared_ptr<FileTree> tree = ParseSceneFile(std::move(*doc), name, cache);
        if (!tree) return false;
        // Stays alive until BuildTree has returned or thrown, so the whole tree is built inside
        // one batch.
        Engine::Batch batch(scene.engine());
        BuildTree(*tree, scene, nullptr, faults, cache);
        return true;
    } catch (const std::exception& e) {
        faults.Add(name, "", std::string("could not be loaded: ") + e.what());
        return false;
    }
}

// ---------------------------------------------------------------- validation

namespace {

// Folders are searched for .json files only, but a file named directly is added whatever its
// extension. A missing path becomes a fault and does not stop the others.
void CollectFiles(const fs::path& p, const fs::path& assetsRoot, std::vector<fs::path>& out, FaultSink& faults) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
        std::vector<fs::path> found;
        for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && it->path().extension() == ".json") found.push_back(it->path());
        // Directory order is not specified, so sorting keeps the report the same from run to run.
        // Each folder is sorted by itself, and the order of the paths given is kept.
        std::sort(found.begin(), found.end());
        out.insert(out.end(), found.begin(), found.end());
        return;
    }
    if (!fs::exists(p, ec)) {
        faults.Add(DisplayName(p, assetsRoot), "", "no such file or folder");
        return;
    }
    out.push_back(p);
}

// The asset path of a file under the assets folder ("templates/Bot"), or empty.
std::string AssetKey(const fs::path& file, const fs::path& root) {
    std::error_code ec;
    fs::path rel = fs::weakly_canonical(file, ec).lexically_relative(fs::weakly_canonical(root, ec));
    // A relative path that begins with ".." leads out of the root, so the file has no asset path.
    if (ec || rel.empty() || *rel.begin() == "..") return {};
    // With root assets, the file assets/templates/Bot.json gives "templates/Bot", the same key a
    // reference to it uses, so both share one cache entry.
    rel.replace_extension();
    return rel.generic_string();
}

}  // namespace

ValidationReport Validate(const std::vector<fs::path>& paths, const fs::path& assetsRoot) {
    ValidationReport report;
    // The sink writes straight into the report, and the cache reports to the same sink. Both are
    // declared after the report, so they are destroyed before it.
    FaultSink faults(&report.faults);
    AssetCache cache(&faults);
    cache.root = assetsRoot;
    std::vector<fs::path> files;
    if (paths.empty())
        CollectFiles(assetsRoot, assetsRoot, files, faults);
    else
        for (const fs::path& p : paths) CollectFiles(p, assetsRoot, files, faults);
    // A file named twice (alone, and inside a folder named too) is checked once.
    std::set<fs::path> seen;
    // insert gives false for a path already seen, which erases the repeat and keeps the first. If
    // the real path cannot be found, the path as given is compared instead.
    std::erase_if(files, [&](const fs::path& f) {
        std::error_code ec;
        fs::path real = fs::weakly_canonical(f, ec);
        return !seen.insert(ec ? f : real).second;
    });

    // Trees whose fields have been checked, so that a template reached in more than one way has
    // its faults reported once.
    std::set<const FileTree*> checked;
    for (const fs::path& file : files) {
        ++report.filesChecked;
        const std::string name = DisplayName(file, assetsRoot);
        try {
            // Held until the file's kind is known: an asset file (or a .json
            // file that cannot be read far enough to tell) is read, and its
            // faults reported, by the cache alone, which reads each file once
            // however many of the checked files use it.
            std::vector<Fault> reading;
            FaultSink held(&reading);
            std::optional<json> doc = ReadJsonFile(file, name, held);
            std::optional<std::string> type = doc ? CheckHeader(*doc, name, held) : std::nullopt;
            // With a readable type, everything but a build list or a scene counts as an asset.
            // With none, a .json file still goes to the cache, which reports why it fails; any
            // other file has its held faults passed on and is skipped.
            const bool asset = type ? *type != "BuildList" && *type != "Scene" : file.extension() == ".json";
            if (!asset) {
                for (const Fault& f : reading) faults.Add(f.file, f.pointer, f.message);
                if (!type) continue;
            }
            if (type == "BuildList") {
                ReadBuildList(*doc, name, assetsRoot, faults);
            } else if (type == "Scene") {
                if (auto tree = ParseSceneFile(std::move(*doc), name, cache)) {
                    CheckTree(*tree, faults, cache);
                    CheckNesting(*tree, 0, faults, cache);
                }
            } else {
                std::string key = AssetKey(file, assetsRoot);
                // A file outside the assets folder has no asset path, so its full path serves as
                // the cache key.
                if (key.empty()) key = file.generic_string();
                size_t before = faults.count();
                std::string error;
                auto a = cache.LoadFile(key, file, Asset::StaticAssetType(), error);
                // LoadFile may fail with only an error text, for example when no loader takes the
                // extension; that text becomes the fault. If the cache has reported the file
                // already, the error is empty and nothing is added twice.
                if (!a && faults.count() == before && !error.empty()) faults.Add(name, "", error);
                // The cast gives null both for a failed load and for an asset that is not a
                // template, so either one ends the check here.
                if (auto t = std::dynamic_pointer_cast<Template>(a); t && t->tree()) {
                    if (checked.insert(t->tree().get()).second) CheckTree(*t->tree(), faults, cache);
                    // Runs even if the tree's fields were checked before. The count starts at 1
                    // for a template and at 0 for a scene.
                    CheckNesting(*t->tree(), 1, faults, cache);
                }
            }
        } catch (const std::exception& e) {
            faults.Add(name, "", std::string("could not be checked: ") + e.what());
        }
    }
    // Templates that the checked files include get their fields checked too.
    std::vector<std::shared_ptr<Template>> included;
    // The templates are gathered first and checked afterwards because CheckTree is handed the
    // cache too, and a load during the walk would change the map being walked.
    cache.ForEach([&](const std::string&, const std::shared_ptr<Asset>& a) {
        if (auto t = std::dynamic_pointer_cast<Template>(a); t && t->tree() && !checked.count(t->tree().get()))
            included.push_back(t);
    });
    for (auto& t : included) {
        checked.insert(t->tree().get());
        CheckTree(*t->tree(), faults, cache);
    }
    return report;
}

std::string FormatReport(const ValidationReport& report) {
    std::string out;
    // A fault reads as file#pointer: message, for example build.json#/scenes/2: and the reason;
    // one about the whole file has no pointer and no #. The line break is added after
    // PrintableText, so it is not part of the text passed through it.
    for (const Fault& f : report.faults)
        out += PrintableText(f.file + (f.pointer.empty() ? "" : "#" + f.pointer) + ": " + f.message) + "\n";
    out += std::to_string(report.filesChecked) + " files checked, " + std::to_string(report.faults.size()) +
           (report.faults.size() == 1 ? " fault\n" : " faults\n");
    return out;
}

}  // namespace eng::content
