/*
 * Sends analytics events, app events, saved settings and haptic plays through static service
 * classes and checks what reaches the run report, the disk and the log. Analytics and app events
 * share one outbox: EventsReport and SentThisRun show the current run, while ReadAll also returns
 * what earlier runs stored in the same directory. That state belongs to the process, so the
 * fixture resets it around its tests, and a test plays a second run by closing the outbox and
 * opening the directory again. Disk trouble is staged by deleting the directory or by a
 * FileSizeLimit.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "TempDir.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/services/Analytics.h"
#include "platform/services/AppEvents.h"
#include "platform/services/Haptics.h"
#include "platform/services/Outbox.h"
#include "platform/services/Services.h"
#include "platform/store/PlayerPrefs.h"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testutil::FileSizeLimit;
using testutil::TempDir;

class Services : public ::testing::Test {
protected:
    void SetUp() override {
        // Some tests compare the whole event report, so events left over from an earlier test
        // would make them fail.
        eng::Outbox::Close();
        eng::Analytics::ResetForTests();
        eng::AppEvents::ResetForTests();
    }
    // Locals of the test body, its TempDir included, are already destroyed when this runs.
    // Dropping the store keeps one test's settings from the next.
    void TearDown() override {
        eng::Outbox::Close();
        eng::PlayerPrefs::SetStore(nullptr);
    }
};

// What the game sends for a level start, a success and a failure, in that order.
void SendALevel() {
    // kExpectedLevel lists these six events in this order; a change here needs the same change
    // there.
    eng::Analytics::NewProgressionEvent(eng::ProgressionStatus::Start, "Level-7");
    eng::AppEvents::LogAppEvent("fb_mobile_content_view", {{"LevelId", std::string("Level-7")}});
    eng::Analytics::NewProgressionEvent(eng::ProgressionStatus::Complete, "Level-7");
    eng::AppEvents::LogAppEvent("fb_mobile_level_achieved", {{"Level", std::string("Level-7")}, {"Success", 1}});
    eng::Analytics::NewProgressionEvent(eng::ProgressionStatus::Fail, "Level-8");
    eng::AppEvents::LogAppEvent("fb_mobile_level_achieved", {{"Level", std::string("Level-8")}, {"Success", 0}});
}

// What SendALevel must leave behind, index for index: entry 3 is the completed level with Success
// 1, entry 5 the failed one with Success 0. Both the run report and the stored events are compared
// with it.
const json kExpectedLevel = json::parse(R"([
  {"service": "analytics", "name": "Level-7", "params": {"status": "start"}},
  {"service": "app-events", "name": "fb_mobile_content_view", "params": {"LevelId": "Level-7"}},
  {"service": "analytics", "name": "Level-7", "params": {"status": "complete"}},
  {"service": "app-events", "name": "fb_mobile_level_achieved", "params": {"Level": "Level-7", "Success": 1}},
  {"service": "analytics", "name": "Level-8", "params": {"status": "fail"}},
  {"service": "app-events", "name": "fb_mobile_level_achieved", "params": {"Level": "Level-8", "Success": 0}}
])");

// No data directory is open here, so the report has to work from memory alone.
TEST_F(Services, EventsAreReportedInOrderWithTheirParameters) {
    eng::Analytics::Initialize();
    SendALevel();
    EXPECT_EQ(eng::EventsReport(), kExpectedLevel);
    // The comparison above cannot see this: nlohmann::json treats 1 and 1.0 as equal, so a value
    // turned into a float would pass it.
    EXPECT_TRUE(eng::EventsReport()[3]["params"]["Success"].is_number_integer()) << "integers stay integers";
}

TEST_F(Services, OutboxKeepsEventsInOrderAcrossRuns) {
    TempDir dir("outbox");
    eng::Outbox::OpenDataDir(dir.path());
    SendALevel();
    eng::Outbox::Close();

    eng::Outbox::OpenDataDir(dir.path());  // the next run
    EXPECT_TRUE(eng::Outbox::SentThisRun().empty()) << "the report shows only this run's events";
    eng::AppEvents::LogAppEvent("fb_mobile_content_view", {{"LevelId", std::string("Level-9")}});
    std::vector<eng::OutboxEvent> all = eng::Outbox::ReadAll();
    // Six events from the first run and one from this run; entry 6 is the new one.
    ASSERT_EQ(all.size(), 7u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(all[i].service, kExpectedLevel[i]["service"]) << i;
        EXPECT_EQ(all[i].name, kExpectedLevel[i]["name"]) << i;
        EXPECT_EQ(all[i].params, kExpectedLevel[i]["params"]) << i;
    }
    EXPECT_EQ(all[6].params["LevelId"], "Level-9");
    for (size_t i = 1; i < all.size(); ++i) {
        // The step from entry 5 to entry 6 crosses the reopening, so numbering must go on from the
        // stored events and not restart. Times may tie, as events can be sent within one clock
        // tick, hence GE below.
        EXPECT_GT(all[i].sequence, all[i - 1].sequence) << i;
        EXPECT_GE(all[i].time, all[i - 1].time) << i;
    }
    EXPECT_EQ(eng::Outbox::FailureCount(), 0u);
}

TEST_F(Services, OutboxDropsTheOldestPastItsBound) {
    TempDir dir("outbox");
    eng::Outbox::OpenDataDir(dir.path());
    // With room for 4, sending e1 to e10 leaves e7 to e10, so index i holds e(i + 7). The list of
    // this run's events obeys the same bound as the stored ones.
    eng::Outbox::SetLimitForTests(4);
    for (int i = 1; i <= 10; ++i) eng::AppEvents::LogAppEvent("e" + std::to_string(i));
    std::vector<eng::OutboxEvent> all = eng::Outbox::ReadAll();
    ASSERT_EQ(all.size(), 4u);
    ASSERT_EQ(eng::Outbox::SentThisRun().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(all[i].name, "e" + std::to_string(i + 7)) << "stored " << i;
        EXPECT_EQ(eng::Outbox::SentThisRun()[i].name, "e" + std::to_string(i + 7)) << "this run " << i;
    }
}

TEST_F(Services, OutboxFailuresAreSwallowedAndCounted) {
    TempDir dir("outbox");
    // The outbox gets a subdirectory, so it can open normally and then lose its folder.
    eng::Outbox::OpenDataDir(dir.path() / "data");
    fs::remove_all(dir.path() / "data");  // every write now fails
    eng::LogCapture log;
    SendALevel();
    // One failure for each of the six sends, although only the first is logged.
    EXPECT_EQ(eng::Outbox::FailureCount(), 6u);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 1u) << "logged once, then only counted";
    EXPECT_EQ(eng::EventsReport(), kExpectedLevel) << "the run report still shows what was sent";
}

// A full disk keeps events out of the outbox, at the start of the run (it
// cannot even be made) and later (its writes fail). They wait in memory and
// go in, in order, as soon as there is room again.
TEST_F(Services, OutboxEventsKeptOutByAFullDiskAreStoredInOrderOnceThereIsRoom) {
    TempDir dir("outbox");
    eng::LogCapture log;
    // Each name carries its number, so a lost or swapped event shows up as a name that does not
    // match its index.
    const auto send = [](int from, int to) {
        for (int i = from; i < to; ++i) eng::Outbox::Send("analytics", "e" + std::to_string(i), json::object());
    };
    {
        // The limit also covers the opening, so e0 to e2 are sent while the outbox has no usable
        // file. It is lifted at the end of the block.
        FileSizeLimit full(1024);
        eng::Outbox::OpenDataDir(dir.path());
        send(0, 3);
    }
    send(3, 40);  // the outbox is tried again within a few sends
    {
        FileSizeLimit full(1024);
        send(40, 45);
    }
    // This single send with room again has to bring in e40 to e44 ahead of e45.
    send(45, 46);
    std::vector<eng::OutboxEvent> all = eng::Outbox::ReadAll();
    ASSERT_EQ(all.size(), 46u) << "events lost";
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].name, "e" + std::to_string(i)) << "out of order at " << i;
        if (i > 0) {
            EXPECT_GT(all[i].sequence, all[i - 1].sequence);
        }
    }
    // Failed attempts stay counted even though no event was lost.
    EXPECT_GT(eng::Outbox::FailureCount(), 0u);
    EXPECT_EQ(eng::Outbox::SentThisRun().size(), 46u);
    // Closing and reopening proves the 46 events are on disk and not merely waiting in memory.
    eng::Outbox::Close();
    eng::Outbox::OpenDataDir(dir.path());  // the next run finds them all
    EXPECT_EQ(eng::Outbox::ReadAll().size(), 46u);
}

TEST_F(Services, AppEventClientRunsItsCallbacks) {
    EXPECT_FALSE(eng::AppEvents::IsInitialized());
    int completions = 0;
    std::vector<bool> hides;
    // The completion callback runs inside Init, as the count of 1 right after it shows, and the
    // client must already report itself initialized by then.
    eng::AppEvents::Init([&] { ++completions; EXPECT_TRUE(eng::AppEvents::IsInitialized()); },
                         [&](bool shown) { hides.push_back(shown); });
    EXPECT_EQ(completions, 1);
    eng::AppEvents::SimulateHide(false);
    eng::AppEvents::SimulateHide(true);
    EXPECT_EQ(hides, (std::vector<bool>{false, true}));
    // Activation is reported to the client, not sent as an event.
    int before = eng::AppEvents::ActivationCount();
    eng::AppEvents::ActivateApp();
    EXPECT_EQ(eng::AppEvents::ActivationCount(), before + 1);
    EXPECT_TRUE(eng::Outbox::SentThisRun().empty());
    // Without a hide callback the hook does nothing.
    eng::AppEvents::Init(nullptr);
    // The second Init replaced the earlier callbacks, so hides keeps its two entries.
    eng::AppEvents::SimulateHide(false);
    EXPECT_EQ(hides.size(), 2u);
}

TEST_F(Services, InstallAddsPrefsAndEventsToTheRunReport) {
    TempDir dir("install");
    eng::Engine engine;
    ASSERT_TRUE(eng::services::Install(engine, dir.path()));
    eng::PlayerPrefs::SetInt("KEY_CURRENT_LEVEL_NULBER", 8);
    eng::PlayerPrefs::SetInt("KEY_COIN_COUNT", 12);
    // PrintPrefs below reads from the directory, so the values must be saved first.
    ASSERT_TRUE(eng::PlayerPrefs::Save());
    eng::Analytics::NewProgressionEvent(eng::ProgressionStatus::Start, "Level-8");
    json report = json::object();
    engine.WriteReport(report);
    EXPECT_EQ(report["prefs"], json::parse(R"({"KEY_COIN_COUNT": 12, "KEY_CURRENT_LEVEL_NULBER": 8})"));
    EXPECT_EQ(report["events"], json::parse(R"([{"service": "analytics", "name": "Level-8", "params": {"status": "start"}}])"));
    // With the live store gone, PrintPrefs can match the report only through what was saved.
    eng::PlayerPrefs::SetStore(nullptr);
    EXPECT_EQ(eng::services::PrintPrefs(dir.path()), report["prefs"]);
    EXPECT_EQ(eng::services::PrintPrefs(dir.path() / "none"), json::object());
    EXPECT_FALSE(fs::exists(dir.path() / "none")) << "printing makes nothing";
}

// Maps each file name to its full bytes, so comparing two snapshots catches changed contents as
// well as files added, removed or renamed.
std::map<std::string, std::string> FilesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Looking at the saved settings must never change them, not even a damaged
// file that a real run would move aside.
TEST_F(Services, PrintPrefsChangesNothing) {
    TempDir dir("print");
    {
        // The store goes out of scope before the snapshot is taken, so nothing it does on closing
        // can look like a change made by PrintPrefs.
        auto store = eng::PrefsStore::Open(dir.path());
        store->SetInt("KEY_CURRENT_LEVEL_NULBER", 3);
        ASSERT_TRUE(store->Save());
    }
    const auto before = FilesIn(dir.path());
    eng::LogCapture log;
    EXPECT_EQ(eng::services::PrintPrefs(dir.path()), json::parse(R"({"KEY_CURRENT_LEVEL_NULBER": 3})"));
    EXPECT_EQ(FilesIn(dir.path()), before);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0u);

    // Opening the stream truncates the file, and the temporary closes at the end of the statement,
    // so the snapshot below sees the finished damage.
    std::ofstream(dir.path() / "prefs.db", std::ios::binary) << "not a database";
    const auto damaged = FilesIn(dir.path());
    EXPECT_EQ(eng::services::PrintPrefs(dir.path()), json::object());
    // The capture began before the healthy read, which logged no error, so this one comes from the
    // damaged file.
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 1u);
    EXPECT_TRUE(log.Contains("cannot be read"));
    EXPECT_EQ(FilesIn(dir.path()), damaged) << "nothing moved aside, nothing made";
}

TEST_F(Services, ReportsStayValidJsonWithBytesThatAreNotUtf8) {
    eng::PlayerPrefs::SetStore(eng::PrefsStore::InMemory());
    // The byte FF never occurs in UTF-8, and C3 below needs a continuation byte that the bracket
    // after it is not. By default dump throws on such strings, so the reports must replace the
    // bytes beforehand.
    eng::PlayerPrefs::SetInt("KEY_\xFF", 1);
    eng::AppEvents::LogAppEvent("bad\xC3(name", {{"Level", std::string("L\xFF")}});
    json report = {{"prefs", eng::services::PrefsReport()}, {"events", eng::EventsReport()}};
    std::string text;
    ASSERT_NO_THROW(text = report.dump());
    // EF BF BD is U+FFFD, the replacement character, standing in for the single bad byte.
    EXPECT_EQ(json::parse(text)["prefs"]["KEY_\xEF\xBF\xBD"], 1);
    EXPECT_EQ(json::parse(text)["events"][0]["params"]["Level"], "L\xEF\xBF\xBD");
}

TEST(Haptics, DesktopIsUnsupportedAndARecordingBackendSeesEachPlay) {
    // The backend is static and this test has no fixture, so it is cleared here and again at the
    // end.
    eng::Haptics::SetBackend(nullptr);
    EXPECT_FALSE(eng::Haptics::IsSupported());
    eng::Haptics::Play(eng::HapticTypes::HeavyImpact);  // nothing to see, and no crash
    auto rec = std::make_shared<eng::RecordingHaptics>();
    eng::Haptics::SetBackend(rec);
    EXPECT_TRUE(eng::Haptics::IsSupported());
    eng::Haptics::Play(eng::HapticTypes::LightImpact);
    // None is not passed on as a play: four calls leave three entries.
    eng::Haptics::Play(eng::HapticTypes::None);
    eng::Haptics::Play(eng::HapticTypes::MediumImpact);
    eng::Haptics::Play(eng::HapticTypes::HeavyImpact);
    EXPECT_EQ(rec->played, (std::vector<eng::HapticTypes>{eng::HapticTypes::LightImpact, eng::HapticTypes::MediumImpact,
                                                          eng::HapticTypes::HeavyImpact}));
    eng::Haptics::SetBackend(nullptr);
}

}  // namespace
