#include "Outbox.h"

#include <algorithm>
#include <chrono>
#include <deque>

#include "platform/core/Log.h"
#include "platform/store/Database.h"

namespace eng {
namespace {
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS events (seq INTEGER PRIMARY KEY AUTOINCREMENT, time REAL NOT NULL, "
    "service TEXT NOT NULL, name TEXT NOT NULL, params TEXT NOT NULL);"
    "PRAGMA user_version = 1;";

struct OutboxState {
    std::unique_ptr<Database> db;
    std::filesystem::path file;  // empty: the outbox keeps events in memory only
    std::vector<OutboxEvent> run;
    // Sent but not yet in the database (it could not be opened, or a write
    // failed: a full disk), oldest first; stored before the next event is.
    std::deque<OutboxEvent> unsaved;
    size_t limit = Outbox::kMaxEvents;
    size_t failures = 0;
    bool failureLogged = false;
    int64_t nextMemorySequence = 1;
    // A database that could not be opened is tried again after this many
    // sends, the gap doubling up to kMaxRetryGap (each try logs its reason).
    size_t sendsUntilRetry = 0;
    size_t retryGap = 1;
};
constexpr size_t kMaxRetryGap = 16;

OutboxState& State() {
    static OutboxState s;
    return s;
}

void Fail(OutboxState& s, const std::string& what) {
    ++s.failures;
    // One line per run is enough to notice; a full disk would otherwise flood the log.
    if (!s.failureLogged) Log::Error("Outbox: " + what + " (further failures are only counted)");
    s.failureLogged = true;
}

void TryOpen(OutboxState& s) {
    s.db = Database::Open(s.file, kSchema);
    if (s.db->IsOpen()) {
        s.retryGap = 1;
        return;
    }
    s.db.reset();
    s.sendsUntilRetry = s.retryGap;
    s.retryGap = std::min(2 * s.retryGap, kMaxRetryGap);
    Fail(s, "cannot open " + s.file.string() + "; events are kept in memory until it can be");
}

// Stores the unsaved events in order, up to the first that fails. The
// sequence the database gives the last one stored, or 0.
int64_t Flush(OutboxState& s) {
    int64_t last = 0;
    bool stored = false;
    while (!s.unsaved.empty()) {
        const OutboxEvent& e = s.unsaved.front();
        // dump() with replace: a name or text parameter that is not valid UTF-8 must
        // not lose the event (nlohmann would throw).
        std::string paramsText = e.params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        Database::Statement ins(*s.db, "INSERT INTO events (time, service, name, params) VALUES (?1, ?2, ?3, ?4)");
        ins.Bind(1, e.time).Bind(2, e.service).Bind(3, e.name).Bind(4, paramsText);
        if (ins.Step() != SQLITE_DONE) {
            Fail(s, "cannot store the event \"" + e.name + "\": " + s.db->LastError());
            return 0;
        }
        last = sqlite3_last_insert_rowid(s.db->handle());
        stored = true;
        s.unsaved.pop_front();
    }
    if (stored) {
        Database::Statement trim(*s.db,
                                 "DELETE FROM events WHERE seq IN "
                                 "(SELECT seq FROM events ORDER BY seq DESC LIMIT -1 OFFSET ?1)");
        trim.Bind(1, static_cast<int64_t>(s.limit));
        if (trim.Step() != SQLITE_DONE) Fail(s, "cannot trim the outbox: " + s.db->LastError());
    }
    return last;
}
}  // namespace

void Outbox::OpenDataDir(const std::filesystem::path& dataDir) {
    OutboxState& s = State();
    s.file = dataDir / "outbox.db";
    s.unsaved.clear();
    s.retryGap = 1;
    TryOpen(s);
    s.run.clear();
}

void Outbox::Close() {
    OutboxState& s = State();
    s.db.reset();
    s.file.clear();
    s.unsaved.clear();
    s.run.clear();
    s.failures = 0;
    s.failureLogged = false;
    s.limit = kMaxEvents;
    s.retryGap = 1;
    s.sendsUntilRetry = 0;
}

void Outbox::Send(const std::string& service, const std::string& name, nlohmann::json params) {
    OutboxState& s = State();
    OutboxEvent e;
    e.time = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    e.service = service;
    e.name = name;
    e.params = params.is_object() ? std::move(params) : nlohmann::json::object();
    e.sequence = s.nextMemorySequence++;
    if (!s.file.empty()) {
        s.unsaved.push_back(e);
        while (s.unsaved.size() > s.limit) s.unsaved.pop_front();
        if (!s.db && s.sendsUntilRetry > 0) --s.sendsUntilRetry;
        if (!s.db && s.sendsUntilRetry == 0) TryOpen(s);
        if (s.db) {
            const int64_t last = Flush(s);
            if (s.unsaved.empty()) e.sequence = last;  // this event was the last stored
        }
    }
    s.run.push_back(std::move(e));
    if (s.run.size() > s.limit) s.run.erase(s.run.begin(), s.run.begin() + static_cast<long>(s.run.size() - s.limit));
}

const std::vector<OutboxEvent>& Outbox::SentThisRun() { return State().run; }

std::vector<OutboxEvent> Outbox::ReadAll() {
    OutboxState& s = State();
    if (!s.db) return s.run;
    std::vector<OutboxEvent> out;
    Database::Statement q(*s.db, "SELECT seq, time, service, name, params FROM events ORDER BY seq");
    while (q.Ok() && q.Step() == SQLITE_ROW) {
        OutboxEvent e;
        e.sequence = q.Int(0);
        e.time = q.Real(1);
        e.service = q.Text(2);
        e.name = q.Text(3);
        e.params = nlohmann::json::parse(q.Text(4), nullptr, false);
        if (e.params.is_discarded() || !e.params.is_object()) e.params = nlohmann::json::object();
        out.push_back(std::move(e));
    }
    return out;
}

size_t Outbox::FailureCount() { return State().failures; }

void Outbox::SetLimitForTests(size_t limit) { State().limit = limit == 0 ? 1 : limit; }

nlohmann::json EventsReport() {
    nlohmann::json out = nlohmann::json::array();
    for (const OutboxEvent& e : Outbox::SentThisRun())
        out.push_back({{"service", e.service}, {"name", e.name}, {"params", e.params}});
    // Writing JSON refuses text that is not valid UTF-8; a stray byte in an event
    // name must not cost the whole report.
    return nlohmann::json::parse(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace eng
