/*
 * Turns the current level and two stored numbers into one palette, then puts it into effect. Awake
 * loads the settings, so it has to run before Init, which picks, applies and indexes in that
 * order. The steps communicate through paletteObject, and a null there means no palette is
 * applied.
 */
#include "PaletteManager.h"

#include <string>

#include "framework/game/Constants.h"
#include "framework/game/GameSettingsSource.h"
#include "platform/content/Resources.h"
#include "platform/core/Log.h"
#include "platform/store/PlayerPrefs.h"

namespace Velta::Tech {

using Velta::Settings::Constants;

void PaletteManager::Awake() { m_PaletteSettings = eng::Resources::Load<PaletteSettings>(kPaletteSettingsPath); }

void PaletteManager::Init() {
    PickAndUpdatePalette();
    Palette::ApplyPallete(m_PaletteSettings.get(), paletteObject.get());
    // Cleared before the null check, so templates of an earlier palette don't survive when none
    // was picked.
    m_ParticlesTemplateDict.clear();
    if (!paletteObject) return;
    for (const Palette::TemplateConfig& t : paletteObject->particleTemplateConfigs)
        m_ParticlesTemplateDict[t.Label] = t.ParticleTemplate;
}

void PaletteManager::PickAndUpdatePalette() {
    // The crowd mode's manager still holds the number from before this load: the
    // level just reached after a success, 0 on the first load of the run.
    const int32_t level = GameSettingsSource::CurrentLevelNumber();
    if (overridePalette) {
        paletteObject = overridePalette;
        return;
    }
    if (palettesToLoop.empty()) {
        eng::Log::Error("PaletteManager on '" + gameObject().name() +
                        "': palettesToLoop is empty and no overridePalette is set; no palette applied");
        paletteObject.reset();
        return;
    }
    currentPaletteIndex = eng::PlayerPrefs::GetInt(Constants::KEY_PALETTE_INDEX, 0);
    const int32_t last = eng::PlayerPrefs::GetInt(Constants::KEY_LAST_PALETTE_CHANGE_LEVEL_NUMBER, 1);
    // Subtracted in 64 bits so extreme values can't overflow. A long jump still moves one step:
    // level 20 with last 1 gives 19, the index rises by one and 20 is stored. Repeating level 20
    // then gives 0 and changes nothing.
    if (static_cast<int64_t>(level) - last >= loopPaletteEvery) {
        ++currentPaletteIndex;
        eng::PlayerPrefs::SetInt(Constants::KEY_LAST_PALETTE_CHANGE_LEVEL_NUMBER, level);
    }
    // A negative stored index would read outside the list; treat it like one
    // past the end.
    if (currentPaletteIndex >= static_cast<int32_t>(palettesToLoop.size()) || currentPaletteIndex < 0)
        currentPaletteIndex = 0;
    paletteObject = palettesToLoop[static_cast<size_t>(currentPaletteIndex)];
    if (!paletteObject)
        eng::Log::Error("PaletteManager on '" + gameObject().name() + "': palettesToLoop[" +
                        std::to_string(currentPaletteIndex) + "] is empty; no palette applied");
    // Stored after the wrap, so with three palettes an index of 3 is saved as 0.
    eng::PlayerPrefs::SetInt(Constants::KEY_PALETTE_INDEX, currentPaletteIndex);
    eng::PlayerPrefs::Save();
}

std::shared_ptr<eng::Template> PaletteManager::ParticleTemplateFromPalette(::Particles particle) const {
    // Null can also mean that the label is listed with an empty template.
    auto it = m_ParticlesTemplateDict.find(particle);
    return it == m_ParticlesTemplateDict.end() ? nullptr : it->second;
}

}  // namespace Velta::Tech
