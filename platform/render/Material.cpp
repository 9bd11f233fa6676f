/*
 * Finds colours and textures by walking two short lists by name; the setters overwrite a match in
 * place and append only when there is none. Every setter call raises the version, even when the
 * value is unchanged, so a cache comparing id and version may refresh needlessly but does not miss
 * a write.
 */
#include "Material.h"

#include <atomic>

namespace eng {
namespace {
// Atomic, so materials constructed on different threads still get distinct ids.
std::atomic<uint64_t> g_NextMaterialId{1};
}

Material::Material() : m_Id(g_NextMaterialId++) { SetName("Material"); }

Material::Material(std::string name, std::string shader) : m_Shader(std::move(shader)), m_Id(g_NextMaterialId++) {
    SetName(std::move(name));
}

std::shared_ptr<Material> Material::Clone() const {
    // Constructing anew gives the copy its own id and a version back at 1; the textures themselves
    // stay shared, as only their pointers are copied.
    auto m = std::make_shared<Material>(name() + " (Instance)", m_Shader);
    m->m_Colors = m_Colors;
    m->m_Textures = m_Textures;
    return m;
}

void Material::SetShader(std::string s) {
    m_Shader = std::move(s);
    ++m_Version;
}

bool Material::HasColor(std::string_view property) const {
    for (const auto& c : m_Colors)
        if (c.m_Name == property) return true;
    return false;
}

Color Material::GetColor(std::string_view property) const {
    for (const auto& c : m_Colors)
        if (c.m_Name == property) return c.m_Value;
    return Color{};
}

void Material::SetColor(std::string_view property, const Color& value) {
    ++m_Version;
    for (auto& c : m_Colors)
        if (c.m_Name == property) {
            c.m_Value = value;
            return;
        }
    m_Colors.push_back({std::string(property), value});
}

bool Material::HasTexture(std::string_view property) const {
    // VisitFields exposes the list directly, so an entry can hold null even though SetTexture
    // stores none.
    for (const auto& t : m_Textures)
        if (t.m_Name == property && t.m_Value) return true;
    return false;
}

std::shared_ptr<Texture> Material::GetTexture(std::string_view property) const {
    for (const auto& t : m_Textures)
        if (t.m_Name == property) return t.m_Value;
    return nullptr;
}

void Material::SetTexture(std::string_view property, std::shared_ptr<Texture> value) {
    ++m_Version;
    for (size_t i = 0; i < m_Textures.size(); ++i)
        if (m_Textures[i].m_Name == property) {
            // Erasing shifts later entries down, which is harmless because the loop ends here.
            if (value)
                m_Textures[i].m_Value = std::move(value);
            else
                m_Textures.erase(m_Textures.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    if (value) m_Textures.push_back({std::string(property), std::move(value)});
}

// Borrowed without adding an owner: replacing or removing the texture may free it.
const Texture* Material::mainTexture() const {
    for (const auto& t : m_Textures)
        if (t.m_Name == kMainTexture) return t.m_Value.get();
    return nullptr;
}

}  // namespace eng
