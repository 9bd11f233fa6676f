#pragma once
// Templates: a saved tree of scene objects (one root) that game code copies into
// the scene as often as it likes, like a spawned bot or a track piece.
//
// A template is an asset: a field `std::shared_ptr<eng::Template> m_BotTemplate`
// is set from content by the template's path ("templates/Bot"), and
// Resources::Load<Template> finds one under Resources/. References between
// objects inside the template point, in each copy, at that copy's own objects.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Asset.h"
#include "platform/core/Math.h"

namespace eng {

class Object;
class Transform;
class TypeInfo;
namespace content {
struct FileTree;
}

class Template final : public Asset {
    SR_ASSET(Template, Asset)
public:
    Template() = default;
    // The parsed file; null while it is being read, or when it could not be.
    const std::shared_ptr<const content::FileTree>& tree() const { return m_Tree; }
    void SetTree(std::shared_ptr<const content::FileTree> tree) { m_Tree = std::move(tree); }
    // True while the file is being read (a template that includes itself finds this).
    bool loading = false;
    // Faults inside the template are reported with its first copy only.
    bool faultsReported = false;

    // What a copy will be, read from the file without making one (for checks
    // of content that uses the template): whether the copy's root carries a
    // component of `type`, and whether any object of the copy is tagged `tag`.
    // Both false while the template is being read, or when it could not be.
    bool RootHas(const TypeInfo& type) const;
    bool HasObjectTagged(std::string_view tag) const;

private:
    std::shared_ptr<const content::FileTree> m_Tree;
};

// A copy of the template's root under `parent` (a root of the active scene when
// null), placed at `position` and `rotation` in world space when given (else at
// the template's own local placement). The copy keeps the root's name. All its
// objects exist before the first Awake. Null (after logging) when there is no
// engine or the template is empty; faults inside it are logged with the first
// copy and skipped.
Object* Instantiate(const Template& original, Transform* parent = nullptr,
                    std::optional<Vector3> position = {}, std::optional<Quaternion> rotation = {});
inline Object* Instantiate(const std::shared_ptr<Template>& original, Transform* parent = nullptr,
                           std::optional<Vector3> position = {}, std::optional<Quaternion> rotation = {}) {
    return original ? Instantiate(*original, parent, position, rotation) : nullptr;
}

}  // namespace eng
