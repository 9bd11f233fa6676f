#pragma once
// Draw calls and triangles per frame for the run report: the window player
// records what the GL renderer drew; a headless run can count what would be
// drawn (InstallHeadlessCounting builds the draw list each frame without a GPU).
//
// Report fields (under "render"): frames, draw_calls_last, draw_calls_max,
// triangles_last, triangles_max, instances_last, culled_last.
#include <cstdint>
#include <memory>

#include "DrawList.h"

namespace eng {

class Engine;
class FrameBuilder;

class RenderReport {
public:
    // The engine's report (added to the run report once, on first use).
    static RenderReport& Of(Engine& engine);
    // Builds and counts a draw list at the end of every frame's Render phase,
    // for headless runs. Once per engine.
    static void InstallHeadlessCounting(Engine& engine);

    explicit RenderReport(Engine& engine);
    void Add(const RenderStats& frame);
    const RenderStats& last() const { return m_Last; }
    int64_t frames() const { return m_Frames; }
    int32_t maxDrawCalls() const { return m_MaxDrawCalls; }
    int64_t maxTriangles() const { return m_MaxTriangles; }

private:
    RenderStats m_Last;
    int64_t m_Frames = 0;
    int32_t m_MaxDrawCalls = 0;
    int64_t m_MaxTriangles = 0;
    bool m_Counting = false;
    std::shared_ptr<FrameBuilder> m_Builder;
    std::shared_ptr<DrawList> m_List;
};

}  // namespace eng
