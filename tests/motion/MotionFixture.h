#pragma once
// One engine per test, stepped at a fixed frame time; the log is captured so
// a test can check that nothing was reported.
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"
#include "platform/core/Transform.h"

namespace motion_test {

class MotionTest : public ::testing::Test {
protected:
    MotionTest() { eng::Log::SetEcho(false); }

    eng::Transform& Make(const char* name, eng::Vector3 localPosition = {0, 0, 0}) {
        eng::Object* o = engine.CreateObject(name);
        o->transform().SetLocalPosition(localPosition);
        return o->transform();
    }
    // Steps `frames` frames of `dt` seconds each.
    void Run(int frames, float dt) {
        for (int i = 0; i < frames; ++i) engine.Step(dt);
    }

    eng::Engine engine;
    eng::LogCapture log;
};

inline void ExpectNear(const eng::Vector3& a, const eng::Vector3& b, float eps, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

}  // namespace motion_test
