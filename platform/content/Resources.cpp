#include "Resources.h"

#include "AssetStore.h"
#include "platform/core/Log.h"

namespace eng {
namespace {
std::filesystem::path& Root() {
    static std::filesystem::path root = "assets";
    return root;
}
}  // namespace

std::filesystem::path Resources::Resolve(std::string_view path) {
    std::string error;
    std::filesystem::path file = content::ResolveAssetPath(path, Root() / "Resources", error);
    if (file.empty()) Log::Error("Resources: " + error);
    return file;
}

std::shared_ptr<Asset> Resources::Load(std::string_view path, const AssetType& type) {
    std::string error;
    std::filesystem::path file = content::ResolveAssetPath(path, Root() / "Resources", error);
    if (file.empty()) {
        Log::Error("Resources: " + error);
        return nullptr;
    }
    // Cached under the path from the assets folder, so a content reference to
    // "Resources/X" and Resources::Load("X") share one object.
    std::shared_ptr<Asset> a =
        content::AssetCache::Shared().LoadFile("Resources/" + std::string(path), file, type, error);
    if (!a && !error.empty()) Log::Error("Resources: " + error);  // empty: the file's faults were logged
    return a;
}

void Resources::SetAssetsRoot(const std::filesystem::path& assetsRoot) {
    Root() = assetsRoot;
    ClearCache();
}

const std::filesystem::path& Resources::AssetsRoot() { return Root(); }

void Resources::ClearCache() { content::AssetCache::Shared().Clear(); }

}  // namespace eng
