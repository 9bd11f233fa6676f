#pragma once
// Shared fixture of the interface tests: an engine with a 720x1280 screen, a
// log capture, and helpers to make objects and run frames.
#include <string>

#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace sr_test {

class InterfaceTest : public ::testing::Test {
protected:
    InterfaceTest() {
        eng::Log::SetEcho(false);
        engine.screen().width = 720;
        engine.screen().height = 1280;
    }
    ~InterfaceTest() override { eng::Log::SetEcho(true); }

    eng::Object* Make(const std::string& name, eng::Object* parent = nullptr) {
        return engine.CreateObject(name, parent ? &parent->transform() : nullptr);
    }
    void Frames(int n, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < n; ++i) engine.Step(dt);
    }

    eng::Engine engine;
    eng::LogCapture log;
};

}  // namespace sr_test
