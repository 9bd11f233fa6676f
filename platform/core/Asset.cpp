/*
 * Keeps the process-wide registry of asset types that content searches by name. A class enters it
 * when its StaticAssetType first runs, after its base's, so Find returns null for a class whose
 * StaticAssetType has not run yet.
 */
#include "Asset.h"

#include <deque>
#include <unordered_map>

#include "Log.h"

namespace eng {
namespace {
// Growing a deque at its end leaves earlier records in place; byName, the parent links and the
// references returned by Register all point at them.
struct AssetTable {
    std::deque<AssetType> records;
    std::unordered_map<std::string, const AssetType*> byName;
};
AssetTable& Table() {
    static AssetTable t;
    return t;
}
}  // namespace

const AssetType& Asset::StaticAssetType() {
    static const AssetType& type = AssetType::Register("Asset", nullptr, nullptr);
    return type;
}

AssetType& AssetType::Register(const char* name, const AssetType* parent, std::shared_ptr<Asset> (*create)()) {
    AssetType& t = Table().records.emplace_back();
    t.name = name;
    t.parent = parent;
    t.create = create;
    // emplace keeps an existing entry: a second type of the same name still gets its own record,
    // but Find never returns it.
    if (!Table().byName.emplace(t.name, &t).second)
        Log::Warning(std::string("Two asset types are named ") + name + "; content finds the first");
    return t;
}

const AssetType* AssetType::Find(std::string_view name) {
    auto it = Table().byName.find(std::string(name));
    return it == Table().byName.end() ? nullptr : it->second;
}

}  // namespace eng
