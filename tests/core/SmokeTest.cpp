/*
 * Steps a bare engine once and expects one counted frame.
 */
#include <gtest/gtest.h>

#include "platform/core/Engine.h"

TEST(Smoke, EngineSteps) {
    eng::Engine e;
    e.Step(0.016f);
    EXPECT_EQ(e.time().frameCount, 1u);
}
