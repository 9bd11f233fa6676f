#include "modes/crowd/LevelObject.h"

#include "modes/crowd/LevelChain.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//content/Template.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"

using eng::Vector3;
using eng::spline::SplineComputer;
using eng::spline::SplineSample;

namespace {
bool IsZero(const Vector3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }
}  // namespace

void LevelObject::CheckContent(eng::ContentFaults& faults) const {
    // The finish is a prop, or a part of a piece, of an entry that is laid on the track.
    bool finish = false;
    for (size_t i = 0; i < platformConfigs.size(); ++i) {
        const PlatformConfig& config = platformConfigs[i];
        const std::string at = "/platformConfigs/" + std::to_string(i) + "/platformObj";
        if (!config.platformObj) {
            faults.Add(at, "no track piece is set; the entry is skipped");
            continue;
        }
        if (!config.platformObj->RootHas(SplineComputer::StaticType())) {
            faults.Add(at, "\"" + config.platformObj->path() +
                               "\" is no track piece (its root has no SplineComputer); it is made at the level's "
                               "origin, outside the track, and its props are not placed");
            continue;
        }
        finish = finish || config.platformObj->HasObjectTagged("FinishLine");
        for (size_t j = 0; j < config.propConfigs.size(); ++j) {
            const PropConfig& prop = config.propConfigs[j];
            if (!prop.propObj) {
                faults.Add("/platformConfigs/" + std::to_string(i) + "/propConfigs/" + std::to_string(j) + "/propObj",
                           "no prop is set; the entry is skipped");
                continue;
            }
            finish = finish || prop.propObj->HasObjectTagged("FinishLine");
        }
    }
    if (!finish)
        faults.Add("/platformConfigs",
                   "no piece or prop of the level has an object tagged \"FinishLine\"; the level can never be won");
}

LevelObject::SplineList LevelObject::BuildLevel(const LevelObject& levelObject) {
    SplineList result;
    eng::Object* root = eng::NewObject("TestLevel");
    LevelChainCursor cursor;
    for (const PlatformConfig& config : levelObject.platformConfigs) {
        if (!config.platformObj) continue;  // told with the level's file when it was read (CheckContent)
        eng::Object* platform = eng::Instantiate(*config.platformObj, &root->transform());
        if (!platform) continue;
        SplineComputer* spline = platform->GetComponent<SplineComputer>();
        if (!spline) continue;  // left where the template puts it; not part of the chain (CheckContent tells it)
        spline->RebuildImmediate();

        for (const PropConfig& prop : config.propConfigs) {
            if (!prop.propObj) continue;  // told with the level's file when it was read (CheckContent)
            eng::Object* o = eng::Instantiate(*prop.propObj, &platform->transform());
            if (!o) continue;
            const SplineSample s = spline->Evaluate(prop.locationInSpline);
            // Placed in the platform's own frame before the platform moves, so the
            // props move with it. The sample is in world space with the platform at
            // its template placement; bring it into the platform's frame.
            const Vector3 local = platform->transform().InverseTransformPoint(s.position);
            o->transform().SetLocalPosition(local + prop.positionOffset);
            if (!IsZero(s.forward)) o->transform().SetForward(s.forward);
        }

        // The end, read before the platform moves (relative to its template
        // placement under the root).
        const SplineSample end = spline->Evaluate(1.0);
        const int32_t n = spline->pointCount();
        const Vector3 endPoint = n > 0 ? spline->GetPointPosition(n - 1) : end.position;

        const PlatformPlacement place = PlaceNextPlatform(cursor, config.positionOffset);
        if (!IsZero(place.forward)) platform->transform().SetForward(place.forward);
        platform->transform().SetPosition(place.worldPosition);
        AdvanceChain(cursor, config.positionOffset, endPoint, end.forward);
        result.push_back(eng::Ref<SplineComputer>(spline));
    }
    return result;
}

void LevelObject::ClearGeneratedLevel() {
    eng::Engine* e = eng::Engine::Current();
    if (!e) return;
    if (eng::Object* o = e->Find("TestLevel")) e->DestroyImmediate(o);
}

void LevelObject::TestBuildLevel() const {
    ClearGeneratedLevel();
    (void)BuildLevel(*this);
}
