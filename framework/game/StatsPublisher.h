#pragma once
// Level progression to the analytics and app-event services. Each operation
// sends one progression event and one app event naming the level
// levelText + "-" + number ("Level-7"). Failures of the services are swallowed.
//
//   LevelStart    progression start;    "fb_mobile_content_view"   {"LevelId": name}
//   LevelSuccess  progression complete; "fb_mobile_level_achieved" {"Level": name, "Success": 1}
//   LevelFail     progression fail;     "fb_mobile_level_achieved" {"Level": name, "Success": 0}
#include <cstdint>
#include <string>

namespace Velta::Tech {

class StatsPublisher {
public:
    static inline const std::string LEVEL_START = "LevelStart";
    static inline const std::string LEVEL_COMPLETE = "LevelComplete";
    static inline const std::string LEVEL_FAIL = "LevelFail";

    static void LevelStart(int32_t levelNumber, const std::string& levelText);
    static void LevelSuccess(int32_t levelNumber, const std::string& levelText);
    static void LevelFail(int32_t levelNumber, const std::string& levelText);

    // "Level-7" for (7, "Level").
    static std::string LevelName(int32_t levelNumber, const std::string& levelText);
};

}  // namespace Velta::Tech
