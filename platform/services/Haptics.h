#pragma once
// Haptic feedback. The desktop has no motor and reports itself unsupported;
// tests install a recording backend to see what was played.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/core/Fields.h"

namespace eng {

enum class HapticTypes : int32_t {
    Selection, Success, Warning, Failure, LightImpact, MediumImpact, HeavyImpact, RigidImpact, SoftImpact, None
};
std::span<const EnumEntry> EnumEntries(HapticTypes);

class HapticsBackend {
public:
    virtual ~HapticsBackend() = default;
    virtual bool IsSupported() const = 0;
    virtual void Play(HapticTypes type) = 0;
};

// Supported, and keeps every type played, in order.
class RecordingHaptics final : public HapticsBackend {
public:
    bool IsSupported() const override { return true; }
    void Play(HapticTypes type) override { played.push_back(type); }
    std::vector<HapticTypes> played;
};

class Haptics {
public:
    static bool IsSupported();
    // Plays on the backend; nothing on an unsupported one or for None.
    static void Play(HapticTypes type);
    // Installs a backend (null: back to the desktop one, unsupported).
    static void SetBackend(std::shared_ptr<HapticsBackend> backend);
};

}  // namespace eng
