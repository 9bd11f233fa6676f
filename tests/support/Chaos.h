#pragma once
// What the tests of random changes share: one seeded generator (reseeded for
// each seed, so a failing seed replays alone), picks and ranges from it, a
// live object drawn from a list of handles, and the objects whose moments are
// on the call stack, which DestroyImmediate may not free.
#include <random>
#include <vector>

#include "platform/core/Handle.h"
#include "platform/core/Object.h"
#include "platform/core/Transform.h"

namespace chaos {

inline std::mt19937 g_Rng;

inline void Seed(unsigned seed) { g_Rng.seed(seed); }
// 0 to n - 1 (0 when n is 0 or less).
inline int Pick(int n) { return n <= 0 ? 0 : static_cast<int>(g_Rng() % static_cast<unsigned>(n)); }
// a to b, in ten thousand steps.
inline float Range(float a, float b) { return a + (b - a) * static_cast<float>(Pick(10001)) / 10000.0f; }

// One of the live objects of `objects`, or null when there is none.
inline eng::Object* RandomOf(const std::vector<eng::Ref<eng::Object>>& objects) {
    return objects.empty() ? nullptr : objects[static_cast<size_t>(Pick(static_cast<int>(objects.size())))].Get();
}
inline void ForgetDestroyed(std::vector<eng::Ref<eng::Object>>& objects) {
    std::erase_if(objects, [](const eng::Ref<eng::Object>& r) { return !r; });
}

// Marks `object`'s moment as running for as long as it lives.
class RunningMoment {
public:
    explicit RunningMoment(eng::Object& object) { Stack().push_back(&object); }
    ~RunningMoment() { Stack().pop_back(); }
    RunningMoment(const RunningMoment&) = delete;
    RunningMoment& operator=(const RunningMoment&) = delete;

    // Whether DestroyImmediate(o) would free no object whose moment is running.
    static bool NoneRunsUnder(eng::Object& o) {
        for (eng::Object* r : Stack())
            for (eng::Transform* t = &r->transform(); t; t = t->parent())
                if (t == &o.transform()) return false;
        return true;
    }

private:
    static std::vector<eng::Object*>& Stack() {
        static std::vector<eng::Object*> running;
        return running;
    }
};

}  // namespace chaos
