/*
 * Joins two lists by label: the settings say which material property a label stands for, the
 * palette says which value goes there. The lookup is rebuilt on every call and nothing is cached,
 * so the result lives only in the materials and the current render settings. A property the
 * palette doesn't reach keeps its earlier value.
 */
#include "Palette.h"

#include <string_view>
#include <unordered_map>

#include "PaletteSettings.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/render/RenderSettings.h"

namespace Velta::Tech {
namespace {
void MissingMaterial(const PaletteSettings* settings, const std::string& label) {
    eng::Log::Error("PaletteSettings " + settings->path() + ": entry \"" + label + "\" has no Material; skipped");
}
}  // namespace

void Palette::ApplyPallete(const PaletteSettings* paletteSettings, const Palette* paletteConfig) {
    if (!paletteConfig) return;
    // One map for both lists: a label used in both takes the texture entry's
    // material and property for colour and texture alike.
    std::unordered_map<std::string_view, const PaletteSettings::MaterialConfig*> byLabel;
    if (paletteSettings) {
        // Keys view the Label strings inside the settings and values point at its entries, so
        // neither list may change while the map is in use.
        for (const auto& c : paletteSettings->colorConfig) byLabel[c.Label] = &c;
        for (const auto& c : paletteSettings->textureConfig) byLabel[c.Label] = &c;
    }
    for (const ColorConfig& c : paletteConfig->colorConfigs) {
        auto it = byLabel.find(c.Label);
        // A label without a binding is passed over silently; only a binding without a Material is
        // logged.
        if (it == byLabel.end()) continue;
        if (!it->second->Material) {
            MissingMaterial(paletteSettings, c.Label);
            continue;
        }
        it->second->Material->SetColor(it->second->ShaderFieldName, c.Color);
    }
    for (const TextureConfig& t : paletteConfig->textureConfigs) {
        auto it = byLabel.find(t.Label);
        if (it == byLabel.end()) continue;
        if (!it->second->Material) {
            MissingMaterial(paletteSettings, t.Label);
            continue;
        }
        it->second->Material->SetTexture(it->second->ShaderFieldName, t.Texture);
    }
    if (eng::RenderSettings* rs = eng::RenderSettings::Current()) rs->fogColor = paletteConfig->fogColor;
}

}  // namespace Velta::Tech
