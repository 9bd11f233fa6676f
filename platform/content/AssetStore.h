#pragma once
// Assets by path. An asset path is relative to a base folder (the assets folder
// for references in content, its Resources/ folder for Resources::Load), uses
// "/" and has no extension: "templates/Bot" is templates/Bot.json.
//
// Files of other kinds (images, sounds) are read by loaders that their modules
// register by extension; "<path>.json" is tried first.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ContentFile.h"
#include "platform/core/Asset.h"

namespace eng {
class Template;
}

namespace eng::content {

// The file an asset path names under `base`, or empty with `error` set: refuses
// an empty or absolute path, "." and ".." parts, backslashes, and a file whose
// real location (links followed) is outside `base`.
std::filesystem::path ResolveAssetPath(std::string_view path, const std::filesystem::path& base, std::string& error);

using FileLoader = std::function<std::shared_ptr<Asset>(const std::filesystem::path& file, std::string& error)>;
// Reads files with `extension` (".png") as assets. Later registrations of the same
// extension replace earlier ones.
void RegisterFileLoader(std::string extension, FileLoader loader);

// A cache of loaded assets by path under the assets folder. The game uses one
// (Shared); the validator makes its own, so checking files loads nothing into
// the game.
class AssetCache {
public:
    explicit AssetCache(FaultSink* faults = nullptr) : m_Faults(faults) {}
    // Assets may refer to each other in a ring (a level and its next level);
    // when the cache goes, nothing else uses them, so their asset fields are
    // cleared to let the rings go too.
    ~AssetCache();
    AssetCache(const AssetCache&) = delete;
    AssetCache& operator=(const AssetCache&) = delete;
    static AssetCache& Shared();

    // The asset at `path` (under the assets folder) if it is a `type`; null with
    // `error` set. A file with faults in it is reported once, to faults(), when
    // it is first read; that load and every later one of the same path then give
    // null with `error` left empty, so that a file used a hundred times makes
    // one log line, not a hundred.
    std::shared_ptr<Asset> Load(std::string_view path, const AssetType& type, std::string& error);
    // Same, for a path already checked against its base folder.
    std::shared_ptr<Asset> LoadFile(const std::string& key, const std::filesystem::path& file, const AssetType& type,
                                    std::string& error);
    // Forgets every asset. Assets that only the cache and each other hold (a
    // ring: a level and its next) have their asset fields cleared first, so
    // the ring goes with the cache; an asset something else still holds keeps
    // its fields, and so does everything it leads to. Faults logged before
    // are logged again when met again.
    void Clear();
    // Where the faults of what the cache reads go: the sink it was made with,
    // else the log, where each fault is one line however often its file is
    // read (FaultSink::LogOnce).
    FaultSink& faults();
    // Templates being read, outermost first: a template inside another is read
    // while its includer is, and the chain is what a cycle message shows.
    std::vector<std::string> templateChain;
    // Includes ("file#pointer") already reported as nested too deep, so that a
    // level that copies a template a hundred times gets one line.
    std::set<std::string, std::less<>> nestingReported;
    // The assets folder paths are relative to; empty: Resources::AssetsRoot().
    std::filesystem::path root;

    template <class F>
    void ForEach(F&& visit) const {
        for (const auto& [key, asset] : m_Assets) visit(key, asset);
    }

private:
    std::shared_ptr<Asset> ReadJsonAsset(const std::string& key, const std::filesystem::path& file,
                                         const AssetType& type, std::string& error);

    FaultSink* m_Faults;
    // The game's: it loads its scene file again at each level, and the
    // faults in it were logged the first time.
    FaultSink m_LogSink = FaultSink::LogOnce();
    std::map<std::string, std::shared_ptr<Asset>, std::less<>> m_Assets;
    std::set<std::string, std::less<>> m_Failed;  // read once, with faults reported
};

}  // namespace eng::content
