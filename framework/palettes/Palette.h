#pragma once
// A palette: colours and textures to write into the shared materials by label,
// the fog colour, and the particle templates that match this look.
#include <memory>
#include <string>
#include <vector>

#include "platform/content/Template.h"
#include "platform/core/Asset.h"
#include "platform/render/Material.h"
#include "platform/render/Texture.h"
#include "presentation/Particles.h"

namespace Velta::Tech {

class PaletteSettings;

namespace detail {
// Materials and textures can be set from content once they are asset types;
// until then code sets them and content skips the field.
template <class T>
void VisitShared(eng::FieldVisitor& v, const char* name, std::shared_ptr<T>& value) {
    if constexpr (requires { T::StaticAssetType(); }) v(name, value);
}
}  // namespace detail

class Palette final : public eng::Asset {
    SR_ASSET(Palette, eng::Asset)
public:
    struct ColorConfig {
        std::string Label;
        eng::Color Color;
        void VisitFields(eng::FieldVisitor& v) {
            v("Label", Label);
            v("Color", Color);
        }
    };
    struct TextureConfig {
        std::string Label;
        std::shared_ptr<eng::Texture> Texture;
        void VisitFields(eng::FieldVisitor& v) {
            v("Label", Label);
            detail::VisitShared(v, "Texture", Texture);
        }
    };
    struct TemplateConfig {
        ::Particles Label = ::Particles::BombExplosion;
        std::shared_ptr<eng::Template> ParticleTemplate;
        void VisitFields(eng::FieldVisitor& v) {
            v("Label", Label);
            v("ParticleTemplate", ParticleTemplate);
        }
    };

    std::vector<ColorConfig> colorConfigs;
    std::vector<TextureConfig> textureConfigs;
    std::vector<TemplateConfig> particleTemplateConfigs;
    eng::Color fogColor{1, 1, 1, 1};

    void VisitFields(eng::FieldVisitor& v) override {
        v("colorConfigs", colorConfigs);
        v("textureConfigs", textureConfigs);
        v("particleTemplateConfigs", particleTemplateConfigs);
        v("fogColor", fogColor);
    }

    // Writes paletteConfig into the materials its labels name in paletteSettings
    // (colours, then textures; labels missing from the settings are skipped),
    // then sets the global fog colour. Missing settings change no material but
    // still set the fog; a missing palette changes nothing.
    static void ApplyPallete(const PaletteSettings* paletteSettings, const Palette* paletteConfig);
};

}  // namespace Velta::Tech
