#pragma once
// Scene and template files, parsed into a tree of object descriptions, and
// built into scene objects.
//
// Parsing checks everything that does not need the objects to exist (keys,
// kinds, component types, template includes and their cycles); building makes
// the objects inside one Engine::Batch, sets the fields, then the references.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AssetStore.h"
#include "ContentFile.h"
#include "platform/core/Engine.h"

namespace eng {
class Template;
}

namespace eng::content {

inline constexpr size_t kMaxTemplateNesting = 16;
// The most objects one scene file, or one copy of a template, may make. Templates
// that each use the next many times multiply: six of them using the next ten
// times are a million objects from a few small files. Past the limit the rest
// are skipped with one fault. No real level comes near it; tests lower it.
inline size_t maxObjectsPerBuild = 100000;

struct ComponentNode {
    const TypeInfo* type = nullptr;
    const nlohmann::json* fields = nullptr;  // an object, or null for none
    std::string pointer;                     // of the component entry
    std::optional<bool> enabled;
};

struct ObjectNode {
    std::optional<std::string> name;  // absent: "GameObject", or the template root's name
    std::optional<std::string> tag;
    std::optional<int32_t> layer;
    std::optional<bool> active;
    std::optional<Vector3> position;
    std::optional<Quaternion> rotation;
    std::optional<Vector3> scale;
    std::shared_ptr<Template> instanceOf;  // an instance: a copy of this template, then the rest added
    std::vector<ComponentNode> components;
    std::vector<ObjectNode> children;
    std::string pointer;
};

// One parsed scene or template file. A template has exactly one root.
struct FileTree {
    std::string file;
    std::shared_ptr<const nlohmann::json> doc;  // the nodes point into it
    std::vector<ObjectNode> roots;
};

// Parse a whole document whose header has been checked. Null when it cannot be used at all.
std::shared_ptr<FileTree> ParseTemplateFile(nlohmann::json doc, const std::string& file, AssetCache& cache);
std::shared_ptr<FileTree> ParseSceneFile(nlohmann::json doc, const std::string& file, AssetCache& cache);

// Builds every root of `tree` into `scene` (inside a batch the caller opened),
// then resolves the references written in the file. Returns the roots made.
std::vector<Object*> BuildTree(const FileTree& tree, Scene& scene, Transform* parent, FaultSink& faults,
                               AssetCache& cache);

// Checks fields and references of every component of the tree without making
// any scene object.
void CheckTree(const FileTree& tree, FaultSink& faults, AssetCache& cache);
// Checks that no copy of a template in the tree, followed through the templates
// it uses, nests more than kMaxTemplateNesting deep. `depth`: the templates the
// tree's roots are in already (0 for a scene, 1 for a template's own file).
void CheckNesting(const FileTree& tree, size_t depth, FaultSink& faults, AssetCache& cache);

}  // namespace eng::content
