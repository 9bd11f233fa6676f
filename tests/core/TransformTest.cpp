// World placement of transform chains: the cached world matrix against the
// general product of the chain, and moves that reuse what is cached (a
// position-only move, the parent's inverse shared by siblings placed in a row).
#include <gtest/gtest.h>

#include <random>

#include "platform/core/Engine.h"

namespace {

using eng::Matrix4;
using eng::Quaternion;
using eng::Vector3;

// What the chain's world matrix is by definition: parent * T * R * S.
Matrix4 Expected(const eng::Transform& t) {
    const Matrix4 local = glm::translate(Matrix4(1.0f), t.localPosition()) * glm::mat4_cast(t.localRotation()) *
                          glm::scale(Matrix4(1.0f), t.localScale());
    return t.parent() ? Expected(*t.parent()) * local : local;
}

void ExpectSameMatrix(const Matrix4& got, const Matrix4& want, const char* what) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_EQ(got[c][r], want[c][r]) << what << ": column " << c << ", row " << r;
}

class Transforms : public ::testing::Test {
protected:
    eng::Engine engine;
    std::mt19937 rng{7};
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    Vector3 Point() { return {Uniform(-500, 500), Uniform(-50, 50), Uniform(-500, 500)}; }
    Quaternion Turn() {
        return glm::normalize(Quaternion(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)));
    }
    Vector3 Scale() { return {Uniform(0.2f, 3), Uniform(0.2f, 3), Uniform(0.2f, 3)}; }
    eng::Transform& Make(const char* name, eng::Transform* parent) {
        eng::Transform& t = engine.CreateObject(name, parent)->transform();
        t.SetLocalPosition(Point());
        t.SetLocalRotation(Turn());
        t.SetLocalScale(Scale());
        return t;
    }
};

// The written-out product must give the very floats of the general one, so
// that nothing placed through a chain moves by a rounding.
TEST_F(Transforms, WorldMatricesAreExactlyTheProductOfTheChain) {
    for (int round = 0; round < 20; ++round) {
        eng::Transform& root = Make("Root", nullptr);
        eng::Transform& mid = Make("Mid", &root);
        eng::Transform& leaf = Make("Leaf", &mid);
        ExpectSameMatrix(leaf.localToWorldMatrix(), Expected(leaf), "a fresh chain");
        // A position-only move of a clean transform, at each level.
        leaf.SetLocalPosition(Point());
        ExpectSameMatrix(leaf.localToWorldMatrix(), Expected(leaf), "the leaf moved");
        mid.SetLocalPosition(Point());
        ExpectSameMatrix(mid.localToWorldMatrix(), Expected(mid), "the middle moved");
        ExpectSameMatrix(leaf.localToWorldMatrix(), Expected(leaf), "under the middle, moved");
        root.SetPosition(Point());
        ExpectSameMatrix(leaf.localToWorldMatrix(), Expected(leaf), "under the root, moved");
        mid.SetLocalRotation(Turn());
        leaf.SetPosition(Point());  // its parent turned since it was last read
        ExpectSameMatrix(leaf.localToWorldMatrix(), Expected(leaf), "moved under a turned parent");
    }
}

// Children of one parent placed in a row share the parent's inverse; moving,
// turning or replacing the parent between them must not leave an old one in use.
TEST_F(Transforms, SiblingsPlacedInARowLandWhereAskedWhateverTheParentDidBetween) {
    eng::Transform* parent = &Make("Parent", nullptr);
    for (int i = 0; i < 40; ++i) {
        switch (i % 4) {
            case 1: parent->SetPosition(Point()); break;
            case 2: parent->SetLocalRotation(Turn()); break;
            case 3: {
                // A new parent, perhaps where the old one was in memory.
                engine.DestroyImmediate(&parent->gameObject());
                parent = &Make("Parent", nullptr);
                break;
            }
            default: break;
        }
        for (int k = 0; k < 3; ++k) {
            eng::Transform& child = Make("Child", parent);
            const Vector3 want = Point();
            child.SetPosition(want);
            EXPECT_NEAR(glm::distance(child.position(), want), 0, 1e-3f) << "child " << k << " of round " << i;
            EXPECT_NEAR(glm::distance(parent->InverseTransformPoint(want), child.localPosition()), 0, 1e-3f);
        }
    }
}

// A position-only move bumps the version and takes the children along.
TEST_F(Transforms, MovingAParentByPositionMovesItsChildrenAndBumpsVersions) {
    eng::Transform& parent = Make("Parent", nullptr);
    eng::Transform& child = Make("Child", &parent);
    const Vector3 offset = child.position() - parent.position();
    const uint32_t parentVersion = parent.version(), childVersion = child.version();
    parent.SetPosition(parent.position() + Vector3(100, 0, 0));
    EXPECT_NE(parent.version(), parentVersion);
    EXPECT_NE(child.version(), childVersion);
    EXPECT_NEAR(glm::distance(child.position() - parent.position(), offset), 0, 1e-3f);
}

}  // namespace
