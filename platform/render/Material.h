#pragma once
// A material: a shader name and named colour and texture properties, shared by
// every renderer that uses it. Renderers hold the same shared_ptr, so writing
// a colour into the material recolours all of them on the next frame; nothing
// per object needs touching (palettes rely on this).
//
// Shaders the GL renderer knows:
//   "Standard"  lit by the directional light and ambient, fogged; "_Color"
//               times "_MainTex" (white when absent)
//   "Unlit"     "_Color" times "_MainTex", fogged, no lighting
// An unknown shader name draws as "Standard" (with one warning per material).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Texture.h"
#include "platform/core/Asset.h"
#include "platform/core/Math.h"

namespace eng {

struct MaterialColor {
    std::string m_Name;
    Color m_Value;
    void VisitFields(FieldVisitor& v) {
        v("m_Name", m_Name);
        v("m_Value", m_Value);
    }
};

struct MaterialTexture {
    std::string m_Name;
    std::shared_ptr<Texture> m_Value;
    void VisitFields(FieldVisitor& v) {
        v("m_Name", m_Name);
        v("m_Value", m_Value);
    }
};

class Material : public Asset {
    SR_ASSET(Material, Asset)
public:
    static constexpr const char* kMainColor = "_Color";
    static constexpr const char* kMainTexture = "_MainTex";

    Material();
    explicit Material(std::string name, std::string shader = "Standard");
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
    // An independent copy (its own properties), named "<name> (Instance)".
    std::shared_ptr<Material> Clone() const;

    const std::string& shader() const { return m_Shader; }
    void SetShader(std::string s);
    uint64_t id() const { return m_Id; }
    // Bumped by every property change.
    uint32_t version() const { return m_Version; }

    // Colour properties. GetColor of an absent property is white.
    bool HasColor(std::string_view property) const;
    Color GetColor(std::string_view property) const;
    void SetColor(std::string_view property, const Color& c);
    // "_Color", the property the shaders multiply with.
    Color color() const { return GetColor(kMainColor); }
    void SetColor(const Color& c) { SetColor(kMainColor, c); }

    // Texture properties. Setting null removes the property.
    bool HasTexture(std::string_view property) const;
    std::shared_ptr<Texture> GetTexture(std::string_view property) const;
    void SetTexture(std::string_view property, std::shared_ptr<Texture> t);
    // "_MainTex" as a raw pointer, for the frame's draw list only; null when absent.
    const Texture* mainTexture() const;

    const std::vector<MaterialColor>& colors() const { return m_Colors; }
    const std::vector<MaterialTexture>& textures() const { return m_Textures; }

    void VisitFields(FieldVisitor& v) override {
        v("m_Shader", m_Shader);
        v("m_Colors", m_Colors);
        v("m_Textures", m_Textures);
        ++m_Version;
    }

private:
    std::string m_Shader = "Standard";
    uint64_t m_Id;
    uint32_t m_Version = 1;
    // A handful of properties per material: a flat list beats a map here.
    std::vector<MaterialColor> m_Colors;
    std::vector<MaterialTexture> m_Textures;
};

}  // namespace eng
