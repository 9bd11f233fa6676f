/*
 * Collects per-frame draw statistics and writes them to the engine's run report. Add keeps the
 * latest frame and the running maxima; the writer registered by the constructor reads them when
 * the report is made. In headless counting, a Render-phase system builds a draw list and passes
 * its estimate to Add.
 */
#include "RenderReport.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "FrameBuilder.h"
#include "platform/core/Engine.h"

namespace eng {

RenderReport& RenderReport::Of(Engine& engine) { return engine.services().Get<RenderReport>(engine); }

RenderReport::RenderReport(Engine& engine) {
    engine.AddReportWriter([&engine](nlohmann::json& r) {
        // Looked up again: the report may be written after the services were cleared.
        RenderReport* self = engine.services().Find<RenderReport>();
        if (!self) return;
        nlohmann::json& j = r["render"];
        j["frames"] = self->m_Frames;
        j["draw_calls_last"] = self->m_Last.drawCalls;
        j["draw_calls_max"] = self->m_MaxDrawCalls;
        j["triangles_last"] = self->m_Last.triangles;
        j["triangles_max"] = self->m_MaxTriangles;
        j["instances_last"] = self->m_Last.instances;
        j["culled_last"] = self->m_Last.culled;
    });
}

void RenderReport::Add(const RenderStats& frame) {
    m_Last = frame;
    ++m_Frames;
    m_MaxDrawCalls = std::max(m_MaxDrawCalls, frame.drawCalls);
    m_MaxTriangles = std::max(m_MaxTriangles, frame.triangles);
}

void RenderReport::InstallHeadlessCounting(Engine& engine) {
    RenderReport& report = Of(engine);
    // A second system would count every frame twice, so the flag lets only the first call register
    // one.
    if (report.m_Counting) return;
    report.m_Counting = true;
    report.m_Builder = std::make_shared<FrameBuilder>();
    report.m_List = std::make_shared<DrawList>();
    engine.AddSystem(Phase::Render, [&engine]() {
        // Fetched anew each frame instead of capturing the reference above, which would dangle
        // once the services are cleared.
        RenderReport* self = engine.services().Find<RenderReport>();
        if (!self) return;
        self->m_Builder->Build(engine, engine.screen().width, engine.screen().height, *self->m_List);
        self->Add(self->m_List->Estimate());
    });
}

}  // namespace eng
