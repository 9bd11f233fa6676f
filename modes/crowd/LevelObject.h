#pragma once
// A level of the crowd mode: the chain of track platforms (each a template
// whose root carries a spline) and the props placed along each spline.
// BuildLevel instantiates it under a root object "TestLevel" and returns the
// platforms' splines in track order.
#include <memory>
#include <vector>

#include "platform/content/Template.h"
#include "platform/core/Asset.h"
#include "platform/core/Fields.h"
#include "platform/core/Handle.h"
#include "platform/core/Math.h"
#include "platform/spline/SplineComputer.h"

class LevelObject final : public eng::Asset {
    SR_ASSET(LevelObject, eng::Asset)
public:
    // An offset beyond this (a kilometre) is a typing slip, not a level: the
    // track's geometry would leave float precision behind. Such an offset is
    // refused with a message naming the field and stays zero.
    static constexpr double kMaxOffset = 1000;

    struct PropConfig {
        std::shared_ptr<eng::Template> propObj;
        double locationInSpline = 0;  // 0 at the spline's start, 1 at its end
        eng::Vector3 positionOffset{0, 0, 0};
        void VisitFields(eng::FieldVisitor& v) {
            v("propObj", propObj);
            // A percent along the spline: a value outside 0..1 (50 typed for 0.5)
            // is refused with a message naming the field, and the prop sits at 0.
            v.Range(0, 1);
            v("locationInSpline", locationInSpline);
            v.Range(-kMaxOffset, kMaxOffset);
            v("positionOffset", positionOffset);
        }
    };
    struct PlatformConfig {
        std::shared_ptr<eng::Template> platformObj;
        eng::Vector3 positionOffset{0, 0, 0};
        std::vector<PropConfig> propConfigs;
        void VisitFields(eng::FieldVisitor& v) {
            v("platformObj", platformObj);
            v.Range(-kMaxOffset, kMaxOffset);
            v("positionOffset", positionOffset);
            v("propConfigs", propConfigs);
        }
    };

    std::vector<PlatformConfig> platformConfigs;
    bool canSpawnMultipleBots = false;

    void VisitFields(eng::FieldVisitor& v) override {
        v("platformConfigs", platformConfigs);
        v("canSpawnMultipleBots", canSpawnMultipleBots);
    }
    // What BuildLevel would do with the level, told with the level's file: an
    // entry with no track piece or a prop entry with no prop (skipped), or
    // one whose template is no track piece
    // (its root has no spline: made at the level's origin, outside the track),
    // and a level with no object tagged "FinishLine", which can never be won.
    void CheckContent(eng::ContentFaults& faults) const override;

    using SplineList = std::vector<eng::Ref<eng::spline::SplineComputer>>;
    // Instantiates the level in the active scene; the splines of its platforms
    // in order. Platforms without a spline on their root are left where their
    // template puts them and take no part in the chain.
    static SplineList BuildLevel(const LevelObject& levelObject);
    // Editor tools: destroy the object "TestLevel" at once; rebuild this level.
    static void ClearGeneratedLevel();
    void TestBuildLevel() const;
};
