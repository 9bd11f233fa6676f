#pragma once
// Templates: a saved tree of scene objects (one root) that game code copies into
// the scene as often as it likes, like a spawned bot or a track piece.
//
// A template is an asset: a field `std::shared_ptr<eng::Template> m_BotPrefab`
// is set from content by the template's path, and Resources::Load<Template>
// finds one under Resources/. References between objects inside the template
// point, in each copy, at that copy's own objects.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/core/Asset.h"
#include "platform/core/Math.h"

namespace eng {

class Object;
class Transform;

class Template final : public Asset {
    SR_ASSET(Template, Asset)
public:
    Template() = default;
    // The root object's description, as in a scene file's "objects" entries.
    const nlohmann::json& root() const { return m_Root; }
    void SetRoot(nlohmann::json root) { m_Root = std::move(root); }
    // The file it came from (for error messages); empty when made in code.
    const std::string& file() const { return m_File; }
    void SetFile(std::string f) { m_File = std::move(f); }

private:
    nlohmann::json m_Root;
    std::string m_File;
};

// A copy of the template's root under `parent` (a root of the active scene when
// null), placed at `position` and `rotation` in world space when given (else the
// template's own local placement). All objects of the copy exist before the
// first Awake. Null (after logging) when the template is empty or broken beyond
// its root; faults deeper inside are logged and skipped.
Object* Instantiate(const Template& original, Transform* parent = nullptr,
                    std::optional<Vector3> position = {}, std::optional<Quaternion> rotation = {});
inline Object* Instantiate(const std::shared_ptr<Template>& original, Transform* parent = nullptr,
                           std::optional<Vector3> position = {}, std::optional<Quaternion> rotation = {}) {
    return original ? Instantiate(*original, parent, position, rotation) : nullptr;
}

}  // namespace eng
