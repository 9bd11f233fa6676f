// Palettes: which palette a level gets and what is stored, writing a palette
// into shared materials and the fog, the particle templates by label, and
// palettes, settings and the manager made from content.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Fixture.h"
#include "framework/FrameworkTypes.h"
#include "framework/game/Constants.h"
#include "framework/game/Helper.h"
#include "framework/palettes/PaletteManager.h"
#include "platform/content/Content.h"
#include "platform/content/FieldReader.h"
#include "platform/render/RenderSettings.h"

using Velta::Settings::Constants;
using Velta::Tech::Palette;
using Velta::Tech::PaletteManager;
using Velta::Tech::PaletteSettings;

namespace {

// Drives PaletteManager through stored preferences and a fake current level, then checks the
// palette chosen, the values written back and the effect on fog, materials and particle templates.
// PickAndUpdatePalette covers the choice alone, while Init is used where the palette must also be
// applied to the scene. Palettes are told apart by pointer or by the red of their fog, which is
// why this helper takes that value. The remaining tests call Palette::ApplyPallete and the index
// helper directly, or fill a manager from content fields.
std::shared_ptr<Palette> MakePalette(float fogRed) {
    auto p = std::make_shared<Palette>();
    p->fogColor = {fogRed, 0, 0, 1};
    return p;
}

class PaletteTest : public FrameworkTest {
protected:
    // Members are constructed before this body runs, so the address installed is that of a live
    // object. Tests then change settings.level in place, and the manager sees the new level on its
    // next call.
    PaletteTest() { FakeSettings::Install(&settings); }

    PaletteManager* MakeManager(int count) {
        PaletteManager* pm = Add<PaletteManager>("Palettes");
        // Palette i gets fog red i and sits at position i, so list index and palette match.
        for (int i = 0; i < count; ++i) pm->palettesToLoop.push_back(MakePalette(static_cast<float>(i)));
        return pm;
    }
    // Which palette of the list is in use (-1: none of them).
    static int InUse(const PaletteManager& pm) {
        // Compares pointers, not contents, so two palettes with equal colours would still count as
        // different.
        for (size_t i = 0; i < pm.palettesToLoop.size(); ++i)
            if (pm.palettesToLoop[i] == pm.paletteObject) return static_cast<int>(i);
        return -1;
    }
    FakeSettings settings;
};

TEST_F(PaletteTest, ThePaletteMovesOnEveryFiveLevelsAndWrapsPastTheLast) {
    struct Case {
        const char* name;
        // Absent differs from a stored 0: the key is not written at all, so the manager's own
        // fallback is exercised.
        std::optional<int32_t> storedIndex, storedLast;  // absent: never stored
        int palettes;
        int32_t level;
        int expected;
        std::optional<int32_t> expectedLast;
    };
    // With the default of five levels, a move needs level - last >= 5. Last change 1 and level 5
    // gives 4, so index 0 stays; level 6 gives 5, so the index becomes 1 and 6 is stored as the
    // last change. From index 2 of 3, level 11 after 6 moves to 3, which wraps to 0. The rows with
    // stored index 7 or -4 are only 1 level on, so they show the correction of the index without a
    // move.
    const Case cases[] = {
        {"first load of a fresh device sees level 0", {}, {}, 3, 0, 0, {}},
        {"level 5 is still four levels from the last change", 0, 1, 3, 5, 0, 1},
        {"level 6 moves to the next palette", 0, 1, 3, 6, 1, 6},
        {"past the last palette the sequence wraps to the first", 2, 6, 3, 11, 0, 11},
        {"between changes the stored palette stays", 1, 6, 3, 10, 1, 6},
        {"a stored index past a shortened list starts again at 0", 7, 1, 3, 2, 0, 1},
        {"a negative stored index is read as 0", -4, 1, 3, 2, 0, 1},
        {"one palette is always that one", 0, 1, 1, 6, 0, 6},
    };
    for (const Case& c : cases) {
        // Starts each row without the keys the previous row stored; otherwise an absent value
        // could pick up an old one.
        eng::PlayerPrefs::SetStore(nullptr);
        if (c.storedIndex) eng::PlayerPrefs::SetInt(Constants::KEY_PALETTE_INDEX, *c.storedIndex);
        if (c.storedLast) eng::PlayerPrefs::SetInt(Constants::KEY_LAST_PALETTE_CHANGE_LEVEL_NUMBER, *c.storedLast);
        PaletteManager* pm = MakeManager(c.palettes);
        settings.level = c.level;
        pm->PickAndUpdatePalette();
        EXPECT_EQ(InUse(*pm), c.expected) << c.name;
        EXPECT_EQ(pm->currentPaletteIndex, c.expected) << c.name;
        // The fallback -1 is never an expected index, so a key that was not written fails here.
        // The index is stored even when it did not change.
        EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_PALETTE_INDEX, -1), c.expected) << c.name;
        // The last-change level is written only on a move, so a first load at level 0 must leave
        // the key absent.
        if (c.expectedLast)
            EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_LAST_PALETTE_CHANGE_LEVEL_NUMBER, -1), *c.expectedLast)
                << c.name;
        else
            EXPECT_FALSE(eng::PlayerPrefs::HasKey(Constants::KEY_LAST_PALETTE_CHANGE_LEVEL_NUMBER)) << c.name;
        EXPECT_FALSE(eng::PlayerPrefs::Store().HasPendingWrites()) << c.name << ": the choice is saved";
        // Removed at once, so that the next row's manager does not share the engine with this one.
        engine.DestroyImmediate(&pm->gameObject());
    }
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(PaletteTest, PlayingStraightThroughShowsEachPaletteForFiveLevels) {
    PaletteManager* pm = MakeManager(3);
    std::vector<int> seen;
    // One manager and one store serve the whole run, so each step builds on what the step before
    // it stored. Nothing is stored at the start, and the count runs as if the last change was at
    // level 1: moves fall on 6, 11 and 16, the last one wrapping to palette 0.
    for (int32_t level = 1; level <= 16; ++level) {
        settings.level = level;
        pm->PickAndUpdatePalette();
        seen.push_back(InUse(*pm));
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 0}));
}

TEST_F(PaletteTest, AnOverridePaletteIsAlwaysUsedAndNothingIsReadOrStored) {
    eng::PlayerPrefs::SetInt(Constants::KEY_PALETTE_INDEX, 1);
    eng::PlayerPrefs::SetInt(Constants::KEY_LAST_PALETTE_CHANGE_LEVEL_NUMBER, 1);
    eng::PlayerPrefs::Save();
    PaletteManager* pm = MakeManager(3);
    pm->overridePalette = MakePalette(0.5f);
    // Level 40 is 39 past the stored change, so without the override the palette would move and
    // both keys would be rewritten.
    settings.level = 40;
    pm->Init();
    EXPECT_EQ(pm->paletteObject, pm->overridePalette);
    // Stays 0 although 1 is stored, which shows that the stored index was not read.
    EXPECT_EQ(pm->currentPaletteIndex, 0);
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_PALETTE_INDEX, -1), 1);
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_LAST_PALETTE_CHANGE_LEVEL_NUMBER, -1), 1);
    EXPECT_FLOAT_EQ(eng::RenderSettings::Of(engine).fogColor.r, 0.5f);
}

TEST_F(PaletteTest, AnEmptyPaletteListLogsAndTheSceneGoesOnUnchanged) {
    PaletteManager* pm = MakeManager(0);
    const eng::Color fogBefore = eng::RenderSettings::Of(engine).fogColor;
    settings.level = 9;
    pm->Init();
    // Exactly one message for the whole Init, not one for each step that lacks a palette.
    EXPECT_EQ(log.CountContaining("PaletteManager on 'Palettes': palettesToLoop is empty"), 1u);
    EXPECT_EQ(pm->paletteObject, nullptr);
    EXPECT_EQ(pm->ParticleTemplateFromPalette(Particles::Confetti), nullptr);
    EXPECT_EQ(eng::RenderSettings::Of(engine).fogColor.r, fogBefore.r);
    // Not even an index of 0 may be stored, since there is no palette it could refer to.
    EXPECT_TRUE(eng::PlayerPrefs::All().empty());
}

TEST_F(PaletteTest, ApplyingWritesColoursAndTexturesIntoTheSharedMaterialsAndTheFog) {
    auto ground = std::make_shared<eng::Material>("Ground");
    auto water = std::make_shared<eng::Material>("Water");
    auto props = std::make_shared<eng::Material>("Props");
    auto sand = std::make_shared<eng::Texture>();
    auto waves = std::make_shared<eng::Texture>();
    auto settingsAsset = std::make_shared<PaletteSettings>();
    settingsAsset->colorConfig = {{"Ground", ground, "_Color"}, {"Water", water, "_Tint"}, {"Props", props, "_Color"}};
    // "Props" is also a texture label: that entry's material and property serve
    // the colour of "Props" as well.
    settingsAsset->textureConfig = {{"Sand", ground, "_MainTex"}, {"Props", water, "_Detail"}};

    Palette palette;
    // "Unknown" here and "Nowhere" among the textures have no entry in the settings; they test
    // that an unmatched label is passed over without stopping the others.
    palette.colorConfigs = {{"Ground", {0.1f, 0.2f, 0.3f, 1}},
                            {"Water", {0, 0, 1, 0.5f}},
                            {"Props", {1, 0, 0, 1}},
                            {"Unknown", {0, 1, 0, 1}}};
    palette.textureConfigs = {{"Sand", sand}, {"Props", waves}, {"Nowhere", sand}};
    palette.fogColor = {0.7f, 0.6f, 0.5f, 1};

    Palette::ApplyPallete(settingsAsset.get(), &palette);
    EXPECT_FLOAT_EQ(ground->GetColor("_Color").g, 0.2f);
    EXPECT_FLOAT_EQ(water->GetColor("_Tint").a, 0.5f);
    EXPECT_TRUE(water->HasColor("_Detail")) << "Props' colour went to the texture entry's slot";
    EXPECT_EQ(water->GetColor("_Detail"), (eng::Color{1, 0, 0, 1}));
    // The material named for "Props" in colorConfig is left alone, because the texture entry with
    // the same label takes precedence.
    EXPECT_FALSE(props->HasColor("_Color"));
    EXPECT_EQ(ground->GetTexture("_MainTex"), sand);
    EXPECT_EQ(water->GetTexture("_Detail"), waves);
    EXPECT_EQ(eng::RenderSettings::Of(engine).fogColor.r, 0.7f);
    EXPECT_EQ(Errors(), 0u) << "labels missing from the settings are skipped quietly";

    // Without settings no material changes, and the fog is still set.
    Palette night;
    night.colorConfigs = {{"Ground", {0, 0, 0, 1}}};
    night.fogColor = {0.05f, 0, 0, 1};
    // The ground keeps its earlier green of 0.2 although this palette asks for 0, while the fog
    // red drops to 0.05.
    Palette::ApplyPallete(nullptr, &night);
    EXPECT_FLOAT_EQ(ground->GetColor("_Color").g, 0.2f);
    EXPECT_FLOAT_EQ(eng::RenderSettings::Of(engine).fogColor.r, 0.05f);
}

TEST_F(PaletteTest, ParticleTemplatesFollowThePaletteInUseAndALaterLabelWins) {
    auto early = std::make_shared<eng::Template>();
    auto later = std::make_shared<eng::Template>();
    auto coins = std::make_shared<eng::Template>();
    PaletteManager* pm = MakeManager(2);
    // Confetti is listed twice on purpose, with another label between, so the result cannot depend
    // on the duplicates being neighbours.
    pm->palettesToLoop[0]->particleTemplateConfigs = {{Particles::Confetti, early},
                                                      {Particles::CoinCollection, coins},
                                                      {Particles::Confetti, later}};
    settings.level = 1;
    pm->Init();
    EXPECT_EQ(pm->ParticleTemplateFromPalette(Particles::Confetti), later);
    EXPECT_EQ(pm->ParticleTemplateFromPalette(Particles::CoinCollection), coins);
    EXPECT_EQ(pm->ParticleTemplateFromPalette(Particles::BotHitWater), nullptr);

    // The next palette lists none: the map is rebuilt, not added to.
    eng::PlayerPrefs::SetInt(Constants::KEY_PALETTE_INDEX, 1);
    // The level is still 1, so no move is due and the stored index 1 is used as it stands.
    pm->Init();
    EXPECT_EQ(pm->ParticleTemplateFromPalette(Particles::Confetti), nullptr);
}

TEST_F(PaletteTest, PalettesSettingsAndTheManagerComeFromContent) {
    ASSERT_TRUE(eng::content::Install(engine, DataDir()));
    ASSERT_TRUE(engine.LoadSceneNow(0));
    PaletteManager* pm = PaletteManager::Instance();
    ASSERT_NE(pm, nullptr);
    ASSERT_NE(pm->paletteSettings(), nullptr) << "loaded from Velta/Palettes/Settings when created";
    ASSERT_EQ(pm->palettesToLoop.size(), 2u);
    // Differs from the default of 5, so the value must have come from content.
    EXPECT_EQ(pm->loopPaletteEvery, 2);
    // Held before Init, so the colour check below sees the change through the shared material
    // itself and not through a copy.
    std::shared_ptr<eng::Material> ground = pm->paletteSettings()->colorConfig.at(0).Material;
    ASSERT_NE(ground, nullptr);

    settings.level = 3;  // 3 - 1 >= 2: the second palette
    pm->Init();
    EXPECT_EQ(pm->paletteObject, pm->palettesToLoop[1]);
    EXPECT_FLOAT_EQ(ground->GetColor("_Color").b, 0.3f);
    EXPECT_FLOAT_EQ(eng::RenderSettings::Of(engine).fogColor.b, 0.2f);
    EXPECT_EQ(Errors(), 0u);
}

// A palette lasts at least one level: 0 or below in content would change it
// on every scene load, retries included. Such a value is a fault naming the
// file and field, and the manager keeps its five levels.
TEST_F(PaletteTest, ALoopOfNoLevelsIsAFaultAndTheDefaultStays) {
    for (const int32_t bad : {0, -3}) {
        SCOPED_TRACE(bad);
        PaletteManager* pm = MakeManager(2);
        // Each pass expects exactly one error, so messages from the previous value must not be
        // counted.
        log.Clear();
        eng::content::FaultSink sink;
        eng::content::FieldContext ctx;
        ctx.faults = &sink;
        ctx.file = "scenes/Splash.json";
        // The "/fields" prefix and the file name in the context together form the location in the
        // message, such as scenes/Splash.json#/fields/loopPaletteEvery.
        eng::content::ApplyFields(ctx, {{"loopPaletteEvery", bad}}, "/fields",
                                  [&](eng::FieldVisitor& v) { pm->VisitFields(v); });
        EXPECT_EQ(Errors(), 1u);
        EXPECT_TRUE(log.Contains("scenes/Splash.json#/fields/loopPaletteEvery: " + std::to_string(bad) +
                                 " is out of range (1 or more)"))
            << (log.Entries().empty() ? "nothing logged" : log.Entries().back().text);
        EXPECT_EQ(pm->loopPaletteEvery, 5);
    }
}

TEST_F(PaletteTest, ResolvedPaletteIndexesContinueAtTheLoopAfterIndex) {
    using Velta::Tech::Helper;
    struct Case {
        int32_t current, length, loopAfter, expected;
    };
    // Below length the index is returned as it is. Past it, the results cycle through loopAfter to
    // length - 1: for length 5 and loopAfter 2 that is 2, 3, 4, so 5 gives 2, 7 gives 4 and 8
    // gives 2 again. With loopAfter 4 only the last palette repeats, even for 1000.
    const Case cases[] = {
        {0, 5, 2, 0}, {4, 5, 2, 4}, {5, 5, 2, 2}, {6, 5, 2, 3}, {7, 5, 2, 4},
        {8, 5, 2, 2}, {5, 5, 0, 0}, {9, 5, 0, 4}, {5, 5, 4, 4}, {1000, 5, 4, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Helper::GetResolvedPaletteIndex(c.current, c.length, c.loopAfter), c.expected)
            << c.current << " of " << c.length << " looping after " << c.loopAfter;
    // The literal rule, stepping back by (loopAfter - length) while past the end.
    for (int32_t length = 1; length <= 5; ++length)
        for (int32_t loopAfter = 0; loopAfter < length; ++loopAfter)
            for (int32_t current = 0; current <= 30; ++current) {
                // Since loopAfter is below length, each step is negative and the loop ends. For 8
                // of 5 looping after 2, the steps are 8, 5, 2.
                int32_t stepped = current;
                while (stepped >= length) stepped += loopAfter - length;
                ASSERT_EQ(Helper::GetResolvedPaletteIndex(current, length, loopAfter), stepped);
            }
    // Checked before the bad arguments below, so that their error count starts from zero.
    EXPECT_EQ(Errors(), 0u);

    // A loop-after index outside the list would never end (or go negative).
    EXPECT_EQ(Helper::GetResolvedPaletteIndex(7, 5, 5), 4);
    // The results match a loop-after index brought to the nearest valid one: 5 acts as 4 and gives
    // 4, while -1 acts as 0, so 7 goes back by 5 to 2.
    EXPECT_EQ(Helper::GetResolvedPaletteIndex(7, 5, -1), 2);
    // An empty list has no valid index; 0 is returned, so callers must still check the length
    // before using it.
    EXPECT_EQ(Helper::GetResolvedPaletteIndex(3, 0, 0), 0);
    // One error for each of the three bad calls.
    EXPECT_EQ(Errors(), 3u);
}

}  // namespace
