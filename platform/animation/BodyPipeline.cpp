/*
 * Hooks two engine systems into the animation phases and has each run its pair of stages back to
 * back, so stage order holds whatever order work was added in. Callers add functions to a stage
 * and keep the id to remove them.
 */
#include "BodyPipeline.h"

#include "platform/core/Engine.h"

namespace eng {

BodyPipeline::BodyPipeline(Engine& engine) : m_Engine(engine) {
    m_AnimationSystem = engine.AddSystem(Phase::Animation, [this] {
        RunStage(Stage::Animate);
        RunStage(Stage::Interact);
    });
    m_LateSystem = engine.AddSystem(Phase::LateAnimation, [this] {
        RunStage(Stage::Solve);
        RunStage(Stage::Map);
    });
}

// Both systems capture this, so they must not outlive the pipeline.
BodyPipeline::~BodyPipeline() {
    m_Engine.RemoveSystem(m_AnimationSystem);
    m_Engine.RemoveSystem(m_LateSystem);
}

BodyPipeline& BodyPipeline::Of(Engine& engine) { return engine.services().Get<BodyPipeline>(engine); }

int32_t BodyPipeline::Add(Stage stage, std::function<void()> run) {
    const int32_t id = m_NextId++;
    m_Stages[static_cast<int>(stage)].push_back({id, std::make_unique<std::function<void()>>(std::move(run))});
    return id;
}

void BodyPipeline::Remove(int32_t id) {
    // Ids are unique across stages, so the caller need not name the stage; an unknown id removes
    // nothing.
    for (auto& list : m_Stages)
        std::erase_if(list, [id](const Entry& e) { return e.id == id; });
}

void BodyPipeline::RunStage(Stage stage) {
    auto& list = m_Stages[static_cast<int>(stage)];
    // Index loop: work may add work; each function lives on the heap, so growth
    // never moves the one that runs.
    for (size_t i = 0; i < list.size(); ++i) {
        std::function<void()>* run = list[i].run.get();
        (*run)();
    }
}

}  // namespace eng
