/*
 * Turns asset paths into files and files into shared assets, each kept in a cache under its key.
 * Load looks in the cache first, then resolves the path and hands the file to LoadFile, which
 * sends .json files to ReadJsonAsset and others to the loader registered for their extension.
 * Reading an asset's fields calls Load again for the assets it names, so an asset enters the cache
 * before its content is read. Assets can therefore hold each other in rings, which Clear and the
 * destructor break by emptying asset fields.
 */
#include "AssetStore.h"

#include <system_error>

#include "FieldReader.h"
#include "Resources.h"
#include "SceneFile.h"
#include "Template.h"

namespace eng::content {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {
std::vector<std::pair<std::string, FileLoader>>& FileLoaders() {
    // Made on the first call, so a module may register a loader from a static initializer whatever
    // the order of initialization.
    static std::vector<std::pair<std::string, FileLoader>> loaders;
    return loaders;
}

bool Inside(const fs::path& file, const fs::path& base) {
    std::error_code ec;
    fs::path realBase = fs::canonical(base, ec);
    if (ec) return false;
    fs::path realFile = fs::canonical(file, ec);
    if (ec) return false;
    auto b = realBase.begin(), f = realFile.begin();
    // Whole path parts are compared, not characters: with base /data/assets, the file
    // /data/assets2/x.json fails at the second part although the text begins the same. Both paths
    // are canonical by now, so links have been followed.
    for (; b != realBase.end(); ++b, ++f)
        if (f == realFile.end() || *b != *f) return false;
    return true;
}
}  // namespace

fs::path ResolveAssetPath(std::string_view path, const fs::path& base, std::string& error) {
    const std::string quoted = "\"" + std::string(path) + "\"";
    if (path.empty()) {
        error = "an empty asset path";
        return {};
    }
    if (path.front() == '/') {
        error = "the asset path " + quoted + " is absolute; paths are relative to " + base.generic_string();
        return {};
    }
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
        error = "the asset path " + quoted + " holds a backslash or a NUL; parts are separated by /";
        return {};
    }
    size_t start = 0;
    // The <= lets an empty last part be seen. For "a/" the first part ends at 1 and start becomes
    // 2, the size of the path, so one more turn finds "" and refuses it. For "a/b" start ends at
    // 4, past the size of 3.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            error = "the asset path " + quoted + " has a part \"" + std::string(part) +
                    "\"; it may not leave or skip around " + base.generic_string();
            return {};
        }
        start = end + 1;
    }
    std::error_code ec;
    std::vector<fs::path> candidates;
    fs::path stem = base / fs::path(std::string(path));
    // The extension is appended to the text rather than replaced, so a dot in an asset's name
    // survives: "Bot.v2" becomes Bot.v2.json, not Bot.json.
    candidates.push_back(fs::path(stem.string() + ".json"));
    // After .json, extensions are tried in the order they were first registered; the first file
    // that exists decides, even if it is then refused.
    for (auto& [ext, loader] : FileLoaders()) candidates.push_back(fs::path(stem.string() + ext));
    for (const fs::path& c : candidates) {
        if (!fs::exists(c, ec)) continue;
        if (!Inside(c, base)) {
            error = "the asset path " + quoted + " leads outside " + base.generic_string() + " through a link";
            return {};
        }
        return c;
    }
    error = "no asset " + quoted + " in " + base.generic_string();
    return {};
}

void RegisterFileLoader(std::string extension, FileLoader loader) {
    // A replaced loader keeps its place in the list, so the order in which extensions are tried
    // does not change.
    for (auto& [ext, l] : FileLoaders())
        if (ext == extension) {
            l = std::move(loader);
            return;
        }
    FileLoaders().emplace_back(std::move(extension), std::move(loader));
}

namespace {
// Walks a record for its asset references, lists and nested records included,
// and passes over every other kind of field.
class AssetRefWalker : public FieldVisitor {
public:
    void Bool(const char*, bool&) override {}
    void Int(const char*, int32_t&) override {}
    void Float(const char*, float&) override {}
    void Double(const char*, double&) override {}
    void String(const char*, std::string&) override {}
    void Vec2(const char*, Vector2&) override {}
    void Vec3(const char*, Vector3&) override {}
    void Vec4(const char*, Vector4&) override {}
    void Rotation(const char*, Quaternion&) override {}
    void Colour(const char*, Color&) override {}
    void Enum(const char*, int32_t&, std::span<const EnumEntry>) override {}
    void List(const char*, ListAccess& list) override {
        for (size_t i = 0; i < list.Size(); ++i) list.VisitElement(*this, i);
    }
    void Record(const char*, RecordAccess& record) override { record.VisitFields(*this); }
    void ObjectRef(const char*, RefAccess&) override {}
};

// Clears every asset reference of a record.
class DropAssetRefs final : public AssetRefWalker {
public:
    void AssetRef(const char*, AssetAccess& asset) override { asset.Set(nullptr); }
};

// Lists the assets a record refers to.
class CollectAssetRefs final : public AssetRefWalker {
public:
    std::vector<const Asset*> found;
    void AssetRef(const char*, AssetAccess& asset) override {
        // Only the raw pointer is kept. Holding the shared_ptr would raise the use count that
        // Clear compares with its own tally. An asset named by two fields is listed twice, to
        // match its two holds.
        if (const std::shared_ptr<Asset> a = asset.Get()) found.push_back(a.get());
    }
};
}  // namespace

void AssetCache::Clear() {
    // Which cached assets each cached asset holds, and how many holds on each
    // come from inside the cache (its own entry and the fields of the others).
    struct Node {
        Asset* asset;
        long inside = 1;  // the cache's entry
        std::vector<size_t> holds;
        bool live = false;
    };
    std::vector<Node> nodes;
    std::map<const Asset*, size_t> index;
    for (auto& [key, asset] : m_Assets) {
        index.emplace(asset.get(), nodes.size());
        nodes.push_back(Node{asset.get(), 1, {}, false});
    }
    // Needs the complete index from the loop above, since an asset may refer to one that comes
    // later in the map. References to assets outside the cache are not in the index and are
    // skipped.
    for (Node& n : nodes) {
        CollectAssetRefs refs;
        n.asset->VisitFields(refs);
        for (const Asset* r : refs.found)
            if (auto it = index.find(r); it != index.end()) {
                n.holds.push_back(it->second);
                ++nodes[it->second].inside;
            }
    }
    // Something outside holds an asset when it has more holds than the cache
    // accounts for; it stays whole, and so does all it leads to.
    std::vector<size_t> walk;
    // The entries are bound by reference; copying the shared_ptr here would add a hold and make
    // each asset look used from outside.
    for (auto& [key, asset] : m_Assets) {
        const size_t i = index.at(asset.get());
        // Take two levels that name each other: each has 2 inside holds (cache entry and the
        // other's field) and a use count of 2, so neither starts the walk. If the game also holds
        // the first, its count is 3, and the walk marks it and then the second.
        if (asset.use_count() > nodes[i].inside) walk.push_back(i);
    }
    while (!walk.empty()) {
        Node& n = nodes[walk.back()];
        walk.pop_back();
        // Stops the walk from going round a ring for ever.
        if (n.live) continue;
        n.live = true;
        for (size_t h : n.holds) walk.push_back(h);
    }
    DropAssetRefs drop;
    // Must come before m_Assets.clear(): the nodes hold raw pointers, and it is the cache's
    // entries that keep those assets alive while fields are being emptied.
    for (Node& n : nodes)
        if (!n.live && !n.holds.empty()) n.asset->VisitFields(drop);
    m_Assets.clear();
    m_Failed.clear();
    nestingReported.clear();
    m_LogSink.Forget();
}

AssetCache::~AssetCache() {
    DropAssetRefs drop;
    // One cut is enough for a ring. With two assets naming each other, clearing the first's field
    // drops the second's count to 1, so the second is passed over, and both go when the map is
    // destroyed.
    for (auto& [key, asset] : m_Assets)
        if (asset.use_count() > 1) asset->VisitFields(drop);
}

AssetCache& AssetCache::Shared() {
    static AssetCache cache;
    return cache;
}

FaultSink& AssetCache::faults() { return m_Faults ? *m_Faults : m_LogSink; }

std::shared_ptr<Asset> AssetCache::Load(std::string_view path, const AssetType& type, std::string& error) {
    // A hit returns before the path is resolved, so it does not touch the disk. A request for the
    // wrong type fails by itself and leaves the cached asset in place.
    if (auto it = m_Assets.find(path); it != m_Assets.end()) {
        if (!it->second->assetType().IsA(type)) {
            error = "\"" + std::string(path) + "\" is a " + it->second->assetType().name + ", not a " + type.name;
            return nullptr;
        }
        return it->second;
    }
    fs::path file = ResolveAssetPath(path, root.empty() ? Resources::AssetsRoot() : root, error);
    if (file.empty()) return nullptr;
    return LoadFile(std::string(path), file, type, error);
}

std::shared_ptr<Asset> AssetCache::LoadFile(const std::string& key, const fs::path& file, const AssetType& type,
                                            std::string& error) {
    // Looked up again because LoadFile can be called directly, as Validate does, without passing
    // through Load.
    if (auto it = m_Assets.find(key); it != m_Assets.end()) {
        if (!it->second->assetType().IsA(type)) {
            error = "\"" + key + "\" is a " + it->second->assetType().name + ", not a " + type.name;
            return nullptr;
        }
        return it->second;
    }
    if (m_Failed.count(key)) {
        error.clear();
        return nullptr;
    }
    if (file.extension() == ".json") {
        const size_t faultsBefore = faults().count();
        std::shared_ptr<Asset> a = ReadJsonAsset(key, file, type, error);
        // New faults mean the file itself is bad, so the key is remembered and not read again.
        // Null without new faults (a scene, or an asset of another type) returns its error and is
        // not remembered, so a later request for the right type can still succeed.
        if (!a && faults().count() > faultsBefore) {
            m_Failed.insert(key);
            error.clear();
        }
        return a;
    }
    for (auto& [ext, loader] : FileLoaders()) {
        if (file.extension() != ext) continue;
        std::shared_ptr<Asset> a;
        try {
            a = loader(file, error);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Unlike a faulty .json file, a failure here is not put in m_Failed, so the next request
        // calls the loader again.
        if (!a) {
            if (error.empty()) error = "cannot read " + DisplayName(file);
            return nullptr;
        }
        if (!a->assetType().IsA(type)) {
            error = "\"" + key + "\" is a " + a->assetType().name + ", not a " + type.name;
            return nullptr;
        }
        a->SetPath(key);
        m_Assets.emplace(key, a);
        return a;
    }
    error = "no loader for " + DisplayName(file);
    return nullptr;
}

std::shared_ptr<Asset> AssetCache::ReadJsonAsset(const std::string& key, const fs::path& file, const AssetType& type,
                                                 std::string& error) {
    const std::string name = DisplayName(file, root.empty() ? Resources::AssetsRoot() : root);
    FaultSink& sink = faults();
    std::optional<json> doc;
    try {
        doc = ReadJsonFile(file, name, sink);
    } catch (const std::exception& e) {
        sink.Add(name, "", e.what());
    }
    if (!doc) {
        error = "the asset \"" + key + "\" could not be read";
        return nullptr;
    }
    std::optional<std::string> kind = CheckHeader(*doc, name, sink);
    if (!kind) {
        error = "the asset \"" + key + "\" could not be read";
        return nullptr;
    }
    // Given as an error only, not a fault: the file may be a good scene, and what is wrong is the
    // request.
    if (*kind == "Scene") {
        error = "\"" + key + "\" is a scene, not an asset";
        return nullptr;
    }
    const AssetType* assetType = AssetType::Find(*kind);
    if (!assetType) {
        sink.Add(name, "/type", "unknown asset type \"" + *kind + "\"");
        error = "the asset \"" + key + "\" could not be read";
        return nullptr;
    }
    if (!assetType->IsA(type)) {
        error = "\"" + key + "\" is a " + assetType->name + ", not a " + type.name;
        return nullptr;
    }
    if (assetType == &Template::StaticAssetType()) {
        auto t = std::make_shared<Template>();
        t->SetPath(key);
        t->SetName(file.stem().string());
        // Cached and marked as loading before parsing, so a request for the same key made during
        // the parse finds this entry instead of starting to read the file again.
        t->loading = true;
        m_Assets.emplace(key, t);
        auto tree = ParseTemplateFile(std::move(*doc), name, *this);
        t->loading = false;
        if (!tree) {
            // Takes the unfinished template out again; otherwise later loads would find it in the
            // cache and return it without a tree.
            m_Assets.erase(key);
            error = "the template \"" + key + "\" could not be read";
            return nullptr;
        }
        t->SetTree(std::move(tree));
        return t;
    }
    if (!assetType->create) {
        sink.Add(name, "/type", "the asset type \"" + *kind + "\" cannot be made on its own");
        error = "the asset \"" + key + "\" could not be read";
        return nullptr;
    }
    std::shared_ptr<Asset> a = assetType->create();
    a->SetPath(key);
    a->SetName(file.stem().string());
    // In the cache before its fields are read, so assets that refer to each other load.
    m_Assets.emplace(key, a);
    // Unknown keys are reported but do not stop the load.
    for (auto it = doc->begin(); it != doc->end(); ++it)
        if (it.key() != "format" && it.key() != "type" && it.key() != "fields")
            sink.Add(name, PointerJoin("", it.key()), "unknown key; an asset file has \"format\", \"type\" and \"fields\"");
    std::set<std::string> refused;
    // Without "fields" the asset keeps the values it was created with, and its content is still
    // checked below.
    if (auto f = doc->find("fields"); f != doc->end()) {
        if (!f->is_object()) {
            sink.Add(name, "/fields", "expected an object, got " + KindOf(*f));
            refused.insert("/fields");
        } else {
            FieldContext ctx;
            ctx.faults = &sink;
            ctx.file = name;
            // Named assets go through the same cache. If A names B and B names A, loading A reads
            // B, whose request for A is answered from the cache with A's fields only partly read.
            ctx.loadAsset = [this](const std::string& p, const AssetType& t, std::string& e) { return Load(p, t, e); };
            ctx.refused = &refused;
            ApplyFields(ctx, *f, "/fields", [&](FieldVisitor& v) { a->VisitFields(v); });
        }
    }
    // Last, with the assets it names read: the asset's own check of its content.
    CheckFields(sink, name, "/fields", refused, [&](ContentFaults& c) { a->CheckContent(c); });
    // Faults in the fields or content have gone to the sink by now, but the asset is still
    // returned and stays cached.
    return a;
}

}  // namespace eng::content
