#pragma once
// Binds the labels of palettes to material slots: which shared material and
// which of its shader properties a label writes. One asset for the whole game,
// at the resource path "Velta/Palettes/Settings".
#include <memory>
#include <string>
#include <vector>

#include "Palette.h"

namespace Velta::Tech {

class PaletteSettings final : public eng::Asset {
    SR_ASSET(PaletteSettings, eng::Asset)
public:
    struct MaterialConfig {
        std::string Label;
        std::shared_ptr<eng::Material> Material;
        std::string ShaderFieldName;
        void VisitFields(eng::FieldVisitor& v) {
            v("Label", Label);
            detail::VisitShared(v, "Material", Material);
            v("ShaderFieldName", ShaderFieldName);
        }
    };

    std::vector<MaterialConfig> colorConfig;
    std::vector<MaterialConfig> textureConfig;

    void VisitFields(eng::FieldVisitor& v) override {
        v("colorConfig", colorConfig);
        v("textureConfig", textureConfig);
    }
};

inline constexpr const char* kPaletteSettingsPath = "Velta/Palettes/Settings";

}  // namespace Velta::Tech
