#pragma once
// The outbox: where the analytics and app-event clients put what they send.
// Every event is kept in order with its time, service, name and parameters, in
// the database "outbox.db" of the data directory, and in memory for the run
// report. Bounded: past kMaxEvents the oldest are dropped.
//
// Failures (a full disk, a locked database) never reach the sender: they are
// logged once and counted. The events they keep out of the database wait in
// memory (within the bound) and are stored, in order, with the first later
// event that can be: a database that could not be opened is tried again every
// few sends.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace eng {

struct OutboxEvent {
    int64_t sequence = 0;     // increasing, across runs
    double time = 0;          // seconds since the Unix epoch when sent
    std::string service;      // "analytics" or "app-events"
    std::string name;
    nlohmann::json params;    // an object of text and integer values
};

class Outbox {
public:
    static constexpr size_t kMaxEvents = 10000;

    // The outbox of `dataDir`; a damaged database is moved aside like the store's.
    // With no data directory the outbox keeps events in memory only.
    static void OpenDataDir(const std::filesystem::path& dataDir);
    // Back to memory only (closes the database; forgets this run's events).
    static void Close();

    static void Send(const std::string& service, const std::string& name, nlohmann::json params);

    // The events sent since the outbox was opened (this run), in order.
    static const std::vector<OutboxEvent>& SentThisRun();
    // Every event kept in the outbox (the durable ones), oldest first.
    static std::vector<OutboxEvent> ReadAll();
    static size_t FailureCount();
    // Test hook: the bound, normally kMaxEvents.
    static void SetLimitForTests(size_t limit);
};

// The report's "events" array: {"service", "name", "params"} per event this run.
nlohmann::json EventsReport();

}  // namespace eng
