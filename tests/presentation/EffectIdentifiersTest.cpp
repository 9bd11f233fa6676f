// The effect and sound identifiers as content names them: scene, template and
// palette files write "BikeDissapear" or "BotHitJewel" and are read through
// these tables, so a name or a number that drifts breaks saved content
// silently (the entry would configure another effect, or none).
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "presentation/Particles.h"
#include "presentation/Sounds.h"

namespace {

struct Named {
    int32_t value;
    const char* name;
};

template <class E, size_t N>
void ExpectTable(const Named (&expected)[N], std::string_view (*nameOf)(E)) {
    const auto entries = EnumEntries(E{});
    ASSERT_EQ(entries.size(), N) << "no identifier more or less than the content knows";
    std::set<std::string> names;
    for (const Named& n : expected) {
        EXPECT_EQ(nameOf(static_cast<E>(n.value)), n.name) << n.value;
        bool found = false;
        for (const eng::EnumEntry& e : entries)
            if (std::string_view(e.name) == n.name) {
                found = true;
                EXPECT_EQ(e.value, n.value) << n.name << " is read as another number";
            }
        EXPECT_TRUE(found) << n.name;
        names.insert(n.name);
    }
    EXPECT_EQ(names.size(), N);
    EXPECT_EQ(nameOf(static_cast<E>(static_cast<int32_t>(N))), "") << "a number past the last has no name";
}

TEST(EffectIdentifiersTest, ParticlesAndSoundsKeepTheirNamesAndNumbers) {
    const Named particles[] = {
        {0, "BombExplosion"},    {1, "Confetti"},         {2, "HydrantPickup"},    {3, "BikeDissapear"},
        {4, "BotHitBarrier"},    {5, "BotHitWater"},      {6, "BotLandedOnGround"}, {7, "BotLandedOnStack"},
        {8, "BotSpawnParticle"}, {9, "CoinCollection"},
    };
    ExpectTable<Particles>(particles, &ParticlesName);

    const Named sounds[] = {
        {0, "CarSound"},    {1, "BikeSound"},        {2, "DroneSound"},
        {3, "PickupSound"}, {4, "BotBlast"},         {5, "BotPlacedInStack"},
        {6, "BotHitJewel"}, {7, "BotHitBotCollectible"}, {8, "BotLandedFromStack"},
    };
    ExpectTable<Sounds>(sounds, &SoundsName);
}

}  // namespace
