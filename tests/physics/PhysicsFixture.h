#pragma once
// One engine per test, stepped at the fixed step so each frame is one physics
// step; helpers build floors, walls, triggers and controllers in one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"

namespace physics_test {

inline constexpr float kDt = 0.02f;

class PhysicsFixture : public ::testing::Test {
protected:
    PhysicsFixture() { eng::Log::SetEcho(false); }
    ~PhysicsFixture() override { eng::Log::SetEcho(true); }

    eng::Object* Box(const std::string& name, const eng::Vector3& position, const eng::Vector3& size,
                     const std::string& tag = "Untagged", bool trigger = false) {
        eng::Object* o = engine.CreateObject(name);
        o->SetTag(tag);
        o->transform().SetPosition(position);
        auto* box = o->AddComponent<eng::BoxCollider>();
        box->SetSize(size);
        box->SetIsTrigger(trigger);
        return o;
    }
    // A floor whose top face is at y = 0.
    eng::Object* Floor(const std::string& tag = "Platform", const eng::Vector3& size = {40, 1, 40},
                       const eng::Vector3& centre = {0, -0.5f, 0}) {
        return Box("Floor", centre, size, tag);
    }
    eng::CharacterController* Controller(const std::string& name, const eng::Vector3& position) {
        eng::Object* o = engine.CreateObject(name);
        o->transform().SetPosition(position);
        auto* cc = o->AddComponent<eng::CharacterController>();
        cc->SetRadius(0.5f);
        cc->SetHeight(2.0f);
        cc->SetCenter({0, 1, 0});  // the object's position is at the feet
        cc->SetSkinWidth(0.02f);
        return cc;
    }
    // Moves a controller with gravity for n frames, the way bots do.
    void Walk(eng::CharacterController& cc, const eng::Vector3& horizontalSpeed, int frames, float gravity = 30) {
        for (int i = 0; i < frames; ++i) {
            m_Fall = cc.isGrounded() ? -gravity * kDt : m_Fall - gravity * kDt;
            cc.Move(eng::Vector3(horizontalSpeed.x, m_Fall, horizontalSpeed.z) * kDt);
            engine.Step(kDt);
        }
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine.Step(kDt);
    }

    eng::Engine engine;
    eng::LogCapture log;
    float m_Fall = 0;
};

}  // namespace physics_test
