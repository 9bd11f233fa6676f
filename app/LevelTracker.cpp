/*
 * Turns per-frame looks at the crowd mode into one record per level. PlaySession calls Observe
 * after each frame; a changed build count opens a record, and later frames overwrite its figures
 * until the next build. ToJson writes the records out in playing order.
 */
#include "LevelTracker.h"

#include "modes/crowd/CrowdController.h"
#include "modes/crowd/LevelController.h"
#include "modes/crowd/SGameController.h"

namespace app {

void LevelTracker::Observe(double now) {
    SGameController* gm = SGameController::Existing();
    if (!gm) return;
    // The count starts at 0 here, so a first build with count 1 opens the first record. This comes
    // before the figures are read, so they land in the new record.
    if (gm->BuildCount() != m_LastBuild) {
        m_LastBuild = gm->BuildCount();
        LevelRecord r;
        r.levelNumber = gm->CurrentLevelNumber();
        r.levelAsset = gm->CurrentLevelName();
        r.startSeconds = now;
        m_Levels.push_back(std::move(r));
        m_Crowd = gm->CrowdController();
        m_Flow = gm->LevelController();
    }
    if (m_Levels.empty()) return;
    LevelRecord& r = m_Levels.back();
    if (const ::CrowdController* crowd = m_Crowd.Get()) {
        r.botsAlive = crowd->AliveBotCount();
        r.coinsCollected = crowd->CoinsCollected();
        r.maxTower = crowd->MaxTowerCount();
    }
    // An unset endSeconds lets each record end only once, though the game-over state may last many
    // frames.
    if (const ::LevelController* flow = m_Flow.Get(); flow && !r.endSeconds && flow->IsGameOverHandled()) {
        r.result = flow->Result();
        r.endSeconds = now;
        m_LastEnd = now;
        ++m_Ended;
    }
}

nlohmann::json LevelTracker::ToJson() const {
    nlohmann::json out = nlohmann::json::array();
    for (const LevelRecord& r : m_Levels) {
        nlohmann::json j;
        j["result"] = r.result;
        j["level_number"] = r.levelNumber;
        j["level_asset"] = r.levelAsset;
        j["bots_alive"] = r.botsAlive;
        j["coins_collected"] = r.coinsCollected;
        j["max_tower"] = r.maxTower;
        j["start_seconds"] = r.startSeconds;
        j["end_seconds"] = r.endSeconds ? nlohmann::json(*r.endSeconds) : nlohmann::json(nullptr);
        out.push_back(std::move(j));
    }
    return out;
}

}  // namespace app
