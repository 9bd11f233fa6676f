#pragma once
// One engine per test, stepped with a fixed frame time; the log is captured.
#include <gtest/gtest.h>

#include "platform/animation/Animator.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace bodies_test {

inline ::testing::AssertionResult Near(const eng::Vector3& a, const eng::Vector3& b, float eps) {
    if (glm::length(a - b) <= eps) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not within " << eps
                                         << " of (" << b.x << ", " << b.y << ", " << b.z << ")";
}

class BodiesTest : public ::testing::Test {
protected:
    BodiesTest() { eng::Log::SetEcho(false); }
    ~BodiesTest() override { eng::Log::SetEcho(true); }

    void Frames(int n, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < n; ++i) engine.Step(dt);
    }
    // A humanoid: an object with an animator that builds its skeleton.
    eng::Animator* MakeBody(const char* name = "Body", eng::Vector3 at = {0, 0, 0}) {
        eng::Object* o = engine.CreateObject(name);
        o->transform().SetPosition(at);
        return o->AddComponent<eng::Animator>();
    }

    eng::Engine engine;
    eng::LogCapture log;
};

}  // namespace bodies_test
