// Random tween changes made from inside tween callbacks (completions and the
// setters of value tweens) and from updates: tweens and sequences made,
// killed (completing or not), paused, played, killed by target; their
// targets and linked objects destroyed (at the end of the frame or at once)
// or switched off. A tween playing on its own must complete at most once,
// and read as inactive in its completion. Run under AddressSanitizer, a
// tween that outlives its target or record fails too.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/tween/Tween.h"
#include "tests/support/Chaos.h"

namespace {

namespace tw = eng::tween;

using chaos::Pick;
using chaos::Range;

std::vector<eng::Ref<eng::Object>> g_Objects;
std::vector<tw::Tween> g_Tweens;

eng::Object* RandomObject() { return chaos::RandomOf(g_Objects); }
tw::Tween RandomTween() {
    return g_Tweens.empty() ? tw::Tween() : g_Tweens[static_cast<size_t>(Pick(static_cast<int>(g_Tweens.size())))];
}

void RandomChanges();

// Completions counted per tween made: a tween playing on its own completes
// once; a step of a sequence completes again with each loop of the sequence.
struct Completion {
    int count = 0;
    bool step = false;
};

tw::Tween MakeTween(int depth, bool step = false) {
    eng::Object* o = RandomObject();
    if (!o) return {};
    eng::Transform& t = o->transform();
    const eng::Vector3 to(Range(-5, 5), Range(-5, 5), Range(-5, 5));
    const float d = Pick(4) == 0 ? 0.0f : Range(0.01f, 0.3f);
    tw::Tween made;
    switch (Pick(7)) {
        case 0: made = tw::DOMove(t, to, d); break;
        case 1: made = tw::DOLocalMoveY(t, to.y, d); break;
        case 2: made = tw::DOLocalRotate(t, to * 30.0f, d); break;
        case 3: made = tw::DOShakePosition(t, d, Range(0, 2), Pick(20), Range(0, 180)); break;
        case 4: {
            const eng::Vector3 path[] = {to, -to, {0, 1, 0}};
            made = tw::DOLocalPath(t, path, d, Pick(2) ? tw::PathType::Linear : tw::PathType::CatmullRom);
            break;
        }
        case 5: {
            auto value = std::make_shared<float>(0.0f);
            made = tw::To([value] { return *value; },
                          [value](float v) {
                              *value = v;
                              if (Pick(10) == 0) RandomChanges();
                          },
                          Range(-1, 1), d);
            break;
        }
        case 6: {
            if (depth > 1) return {};
            tw::Sequence s = tw::NewSequence();
            for (int i = Pick(4); i-- > 0;) {
                tw::Tween step = MakeTween(depth + 1, true);
                if (Pick(2)) s.Append(step); else s.Join(step);
                if (Pick(3) == 0) s.AppendInterval(Range(0, 0.1f));
            }
            made = s;
            break;
        }
    }
    if (Pick(3) == 0) made.SetLoops(Pick(3) == 0 ? -1 : Pick(3) + 1, Pick(2) ? tw::LoopType::Yoyo : tw::LoopType::Restart);
    if (Pick(3) == 0) made.SetDelay(Range(0, 0.1f));
    if (Pick(3) == 0) made.SetLink(RandomObject());
    if (Pick(4) == 0) made.SetEase(static_cast<tw::Ease>(Pick(4) + 1));
    auto done = std::make_shared<Completion>();
    done->step = step;
    made.OnComplete([done, made] {
        ++done->count;
        if (!done->step) {
            EXPECT_EQ(done->count, 1) << "completed twice";
            EXPECT_FALSE(made.IsActive()) << "still active in its completion";
        }
        RandomChanges();
    });
    g_Tweens.push_back(made);
    return made;
}

void RandomChanges() {
    const int n = Pick(2) == 0 ? Pick(3) + 1 : 0;
    for (int i = 0; i < n; ++i) {
        tw::Tween t = RandomTween();
        switch (Pick(10)) {
            case 0:
            case 1: MakeTween(0); break;
            case 2: t.Kill(Pick(2)); break;
            case 3: t.Pause(); break;
            case 4: t.Play(); break;
            case 5:
                if (eng::Object* o = RandomObject()) tw::Kill(o->transform(), Pick(2));
                break;
            case 6:
                if (eng::Object* o = RandomObject()) eng::Destroy(o);
                break;
            case 7:
                if (eng::Object* o = RandomObject()) o->SetActive(Pick(2));
                break;
            case 8:
                if (g_Objects.size() < 40) g_Objects.push_back(eng::Ref<eng::Object>(eng::NewObject("t")));
                break;
            case 9:
                // No moment of these objects runs (the driver's does): they may go at once.
                if (eng::Object* o = RandomObject(); o && Pick(3) == 0) eng::Engine::Current()->DestroyImmediate(o);
                break;
        }
        (void)t.Elapsed();
        (void)t.Duration();
    }
}

class Driver : public eng::Behaviour {
    SR_COMPONENT_NAMED(Driver, eng::Behaviour, "TweenChaosDriver")
public:
    void Update() override { RandomChanges(); }
    void LateUpdate() override {
        if (Pick(4) == 0) RandomChanges();
    }
};

TEST(TweenChaos, RandomChangesFromCallbacksCompleteEachTweenAtMostOnce) {
    eng::Log::SetEcho(false);
    for (unsigned seed = 1; seed <= 300 && !HasFailure(); ++seed) {
        chaos::Seed(seed);
        g_Objects.clear();
        g_Tweens.clear();
        {
            eng::Engine e;
            e.CreateObject("driver")->AddComponent<Driver>();
            for (int i = 0; i < 10; ++i) g_Objects.push_back(eng::Ref<eng::Object>(e.CreateObject("t")));
            for (int f = 0; f < 150 && !HasFailure(); ++f) {
                e.Step(Pick(5) == 0 ? 0.0f : 0.016f);
                chaos::ForgetDestroyed(g_Objects);
                std::erase_if(g_Tweens, [](const tw::Tween& t) { return !t.IsActive(); });
                EXPECT_GE(tw::ActiveCount(), 0);
                if (HasFailure()) ADD_FAILURE() << "seed " << seed << ", frame " << f;
            }
        }
    }
    g_Objects.clear();
    g_Tweens.clear();
    eng::Log::SetEcho(true);
}

}  // namespace
