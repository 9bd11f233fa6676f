#pragma once
// The order in which the body layers touch a humanoid each frame. One per
// engine (in its services); the animation, IK and ragdoll modules add their
// per-frame work to a stage instead of registering engine systems of their
// own, so that their order never depends on which was created first.
//
//   Animation phase (after Update and routines, before LateUpdate):
//     Animate   animators pose their skeletons from their parameters
//     Interact  interaction systems advance, move effectors, send timed messages
//   LateAnimation phase (after LateUpdate, so offsets added there count):
//     Solve     full-body IK solves, then clears its per-solve offsets
//     Map       ragdoll puppets record the pose as their target and show the ragdoll
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace eng {

class Engine;

class BodyPipeline {
public:
    enum class Stage : int32_t { Animate = 0, Interact, Solve, Map, Count };

    explicit BodyPipeline(Engine& engine);
    ~BodyPipeline();
    BodyPipeline(const BodyPipeline&) = delete;
    BodyPipeline& operator=(const BodyPipeline&) = delete;

    // The pipeline of an engine, made on first use.
    static BodyPipeline& Of(Engine& engine);

    // Work runs in its stage in order of addition; the id removes it.
    int32_t Add(Stage stage, std::function<void()> run);
    void Remove(int32_t id);

    void RunStage(Stage stage);

private:
    struct Entry {
        int32_t id;
        std::unique_ptr<std::function<void()>> run;
    };
    Engine& m_Engine;
    std::vector<Entry> m_Stages[static_cast<int>(Stage::Count)];
    int32_t m_NextId = 1;
    int32_t m_AnimationSystem = 0;
    int32_t m_LateSystem = 0;
};

}  // namespace eng
