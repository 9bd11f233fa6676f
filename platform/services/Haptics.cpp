/*
 * Passes haptic requests to one shared backend, which starts as a desktop one that plays nothing.
 * Play asks the backend for support on each call, so a newly installed backend takes effect at
 * once.
 */
#include "Haptics.h"

namespace eng {
namespace {
class DesktopHaptics final : public HapticsBackend {
public:
    bool IsSupported() const override { return false; }
    void Play(HapticTypes) override {}
};

std::shared_ptr<HapticsBackend>& Backend() {
    static std::shared_ptr<HapticsBackend> b = std::make_shared<DesktopHaptics>();
    return b;
}

// The numbers must follow the order of HapticTypes, which counts from 0.
constexpr EnumEntry kHapticEntries[] = {
    {"Selection", 0},    {"Success", 1},      {"Warning", 2},     {"Failure", 3},    {"LightImpact", 4},
    {"MediumImpact", 5}, {"HeavyImpact", 6},  {"RigidImpact", 7}, {"SoftImpact", 8}, {"None", 9},
};
}  // namespace

std::span<const EnumEntry> EnumEntries(HapticTypes) { return kHapticEntries; }

bool Haptics::IsSupported() { return Backend()->IsSupported(); }

void Haptics::Play(HapticTypes type) {
    HapticsBackend& b = *Backend();
    if (type == HapticTypes::None || !b.IsSupported()) return;
    b.Play(type);
}

void Haptics::SetBackend(std::shared_ptr<HapticsBackend> backend) {
    // Null becomes a fresh desktop backend, so Backend() can be dereferenced unchecked.
    Backend() = backend ? std::move(backend) : std::make_shared<DesktopHaptics>();
}

}  // namespace eng
