/*
 * Satisfies the resource, template and content interfaces without reading a file: loads and
 * template copies return null, Install and LoadSceneFile return false, and Validate hands back a
 * default-constructed report. The assets root is the only state, shared by SetAssetsRoot and
 * AssetsRoot.
 */
#include "Content.h"
#include "Resources.h"
#include "Template.h"

namespace eng {
namespace {
// Holds the relative path "assets" until SetAssetsRoot assigns another; built on the first call,
// so static initialisers elsewhere can use it.
std::filesystem::path& Root() {
    static std::filesystem::path r = "assets";
    return r;
}
}  // namespace
std::shared_ptr<Asset> Resources::Load(std::string_view, const AssetType&) { return nullptr; }
void Resources::SetAssetsRoot(const std::filesystem::path& assetsRoot) { Root() = assetsRoot; }
const std::filesystem::path& Resources::AssetsRoot() { return Root(); }
void Resources::ClearCache() {}
std::filesystem::path Resources::Resolve(std::string_view) { return {}; }
Object* Instantiate(const Template&, Transform*, std::optional<Vector3>, std::optional<Quaternion>) { return nullptr; }
namespace content {
void RegisterEngineTypes() {}
bool Install(Engine&, const std::filesystem::path&) { return false; }
bool LoadSceneFile(Scene&, const std::filesystem::path&) { return false; }
ValidationReport Validate(const std::vector<std::filesystem::path>&, const std::filesystem::path&) { return {}; }
std::string FormatReport(const ValidationReport&) { return {}; }
}  // namespace content
}  // namespace eng
