#pragma once
// Picks the palette of the current level, remembers the choice in the store,
// writes it into the shared materials and the fog, and indexes its particle
// templates for ParticleManager. Placed in each scene by its author; the game
// manager calls Init on every scene load.
//
// Palette choice: every loopPaletteEvery levels (counted from the stored level
// of the last change) the stored index moves on by one, wrapping to 0 past the
// end of palettesToLoop. With the default of 5, palette 0 is used up to level
// 5, palette 1 from level 6, palette 2 from level 11. overridePalette, when set,
// always wins and nothing is read or stored.
#include <map>
#include <memory>
#include <vector>

#include "Palette.h"
#include "PaletteSettings.h"
#include "framework/singletons/SingletonMB.h"

namespace Velta::Tech {

class PaletteManager final : public SingletonMB<PaletteManager> {
    SR_COMPONENT(PaletteManager, SingletonMB<PaletteManager>)
public:
    std::shared_ptr<Palette> overridePalette;
    std::vector<std::shared_ptr<Palette>> palettesToLoop;
    int32_t loopPaletteEvery = 5;
    int32_t currentPaletteIndex = 0;
    std::shared_ptr<Palette> paletteObject;

    void VisitFields(eng::FieldVisitor& v) override {
        SingletonMB<PaletteManager>::VisitFields(v);
        v("overridePalette", overridePalette);
        v("palettesToLoop", palettesToLoop);
        // A palette lasts one level or more: at 0 or below it would change on
        // every scene load, a retry of the same level too.
        v.Range(1, eng::FieldVisitor::kNoMax);
        v("loopPaletteEvery", loopPaletteEvery);
        v("currentPaletteIndex", currentPaletteIndex);
    }

    // PickAndUpdatePalette, ApplyPallete, then rebuilds the template map from the
    // palette's particleTemplateConfigs (a later entry of the same label wins).
    void Init();
    // Chooses paletteObject for the current level and stores the choice.
    void PickAndUpdatePalette();
    // Does nothing: Palette::ApplyPallete does the work.
    void ApplyPalette() {}
    // The palette's template for that effect, or null when it lists none.
    std::shared_ptr<eng::Template> ParticleTemplateFromPalette(::Particles particle) const;

    const std::shared_ptr<PaletteSettings>& paletteSettings() const { return m_PaletteSettings; }
    // Replaces the settings loaded in Awake (tests, tools).
    void SetPaletteSettings(std::shared_ptr<PaletteSettings> s) { m_PaletteSettings = std::move(s); }

protected:
    void Awake() override;

private:
    std::map<::Particles, std::shared_ptr<eng::Template>> m_ParticlesTemplateDict;
    std::shared_ptr<PaletteSettings> m_PaletteSettings;
};

}  // namespace Velta::Tech
