#pragma once
// Watches the crowd mode during a run and keeps one record per level played,
// in order, for the run report's "levels". A level begins when the game
// manager builds one (a scene load) and ends with the level flow's first game
// over; its figures are read every frame while its scene lives, so a record
// keeps the last values seen even after the scene is gone.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Handle.h"

class CrowdController;
class LevelController;

namespace app {

struct LevelRecord {
    std::string result = "none";  // "success", "failure" or "none"
    int32_t levelNumber = 0;      // the number the player was at when it was built
    std::string levelAsset;       // which level description was built
    int32_t botsAlive = 0;
    int32_t coinsCollected = 0;
    int32_t maxTower = 0;         // highest count of the tower's books
    double startSeconds = 0;      // simulated run time when it was built
    std::optional<double> endSeconds;  // ... and when its game over came
};

class LevelTracker {
public:
    // Reads the crowd mode after a frame; `now` is the simulated run time.
    void Observe(double now);

    const std::vector<LevelRecord>& Levels() const { return m_Levels; }
    // Levels that have ended (success or failure).
    int32_t Ended() const { return m_Ended; }
    // Time of the latest game over, if any level has ended.
    std::optional<double> LastEnd() const { return m_LastEnd; }
    // The current level has ended and no new one has been built since.
    bool CurrentEnded() const { return !m_Levels.empty() && m_Levels.back().endSeconds.has_value(); }

    nlohmann::json ToJson() const;

private:
    std::vector<LevelRecord> m_Levels;
    int32_t m_LastBuild = 0;
    int32_t m_Ended = 0;
    std::optional<double> m_LastEnd;
    eng::Ref<::CrowdController> m_Crowd;
    eng::Ref<::LevelController> m_Flow;
};

}  // namespace app
