/*
 * Reports level starts, wins and losses to analytics and to app events under one shared level
 * name. Each operation runs as a lambda inside Swallow, so an exception ends that report but not
 * the caller. Analytics is called first, hence a throw there also skips the app event. Nothing is
 * remembered between calls: a repeated call sends its report again.
 */
#include "StatsPublisher.h"

#include <exception>

#include "platform/services/Analytics.h"
#include "platform/services/AppEvents.h"

namespace Velta::Tech {
namespace {
// Nothing in the game depends on the services: whatever they throw stops here.
template <class F>
void Swallow(F&& send) {
    try {
        send();
    } catch (...) {
    }
}
}  // namespace

// All three reports build the name here, so a level's start and its result carry the same text.
std::string StatsPublisher::LevelName(int32_t levelNumber, const std::string& levelText) {
    return levelText + "-" + std::to_string(levelNumber);
}

void StatsPublisher::LevelStart(int32_t levelNumber, const std::string& levelText) {
    Swallow([&] {
        const std::string name = LevelName(levelNumber, levelText);
        eng::AppEventParams params{{"LevelId", name}};
        eng::Analytics::NewProgressionEvent(eng::ProgressionStatus::Start, name);
        eng::AppEvents::LogAppEvent("fb_mobile_content_view", params);
    });
}

void StatsPublisher::LevelSuccess(int32_t levelNumber, const std::string& levelText) {
    Swallow([&] {
        const std::string name = LevelName(levelNumber, levelText);
        // Win and loss share one app event name; the Success value is what tells them apart.
        eng::AppEventParams params{{"Level", name}, {"Success", int32_t{1}}};
        eng::Analytics::NewProgressionEvent(eng::ProgressionStatus::Complete, name);
        eng::AppEvents::LogAppEvent("fb_mobile_level_achieved", params);
    });
}

void StatsPublisher::LevelFail(int32_t levelNumber, const std::string& levelText) {
    Swallow([&] {
        const std::string name = LevelName(levelNumber, levelText);
        // Keep the keys equal to those in LevelSuccess, or the two results can no longer be
        // compared under one event.
        eng::AppEventParams params{{"Level", name}, {"Success", int32_t{0}}};
        eng::Analytics::NewProgressionEvent(eng::ProgressionStatus::Fail, name);
        eng::AppEvents::LogAppEvent("fb_mobile_level_achieved", params);
    });
}

}  // namespace Velta::Tech
