#pragma once
// Assets by path: Resources::Load<T>("Velta/Palettes/Settings") reads
// <assets>/Resources/Velta/Palettes/Settings.json once and hands every caller
// the same shared object afterwards.
//
// A path is relative to the Resources folder and has no extension. A path that
// would leave the folder (".." parts, an absolute path, a link whose target is
// outside) is refused with an error; so is a file whose asset type is not T.
// A refused or missing path gives null; nothing throws.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Asset.h"

namespace eng {

class Resources {
public:
    template <class T>
    static std::shared_ptr<T> Load(std::string_view path) {
        return std::static_pointer_cast<T>(Load(path, T::StaticAssetType()));
    }
    // The asset at `path` if it is of `type` (or a type derived from it), else null.
    static std::shared_ptr<Asset> Load(std::string_view path, const AssetType& type);

    // The assets folder whose Resources/ subfolder paths are relative to. Changing
    // it empties the cache.
    static void SetAssetsRoot(const std::filesystem::path& assetsRoot);
    static const std::filesystem::path& AssetsRoot();
    // Forgets every cached asset (holders keep theirs).
    static void ClearCache();

    // The file a path names, or empty (after logging why) when the path is refused.
    // Exposed for the validator and for tests.
    static std::filesystem::path Resolve(std::string_view path);
};

}  // namespace eng
