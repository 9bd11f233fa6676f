#include "Database.h"

#include <ctime>
#include <system_error>

#include "platform/core/Log.h"

namespace eng {
namespace fs = std::filesystem;

namespace {
bool IsDamageCode(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_CANTOPEN ||
           primary == SQLITE_FORMAT;
}

// A file the process may read but not write (owned by another account, restored
// without write permission) is sound: refusing to write it is no sign of damage.
bool IsWriteRefusedCode(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_AUTH;
}

fs::path WithSuffix(const fs::path& file, const std::string& suffix) {
    fs::path p = file;
    p += suffix;
    return p;
}

std::string UtcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}
}  // namespace

std::unique_ptr<Database> Database::Open(const fs::path& file, std::string_view schema) {
    std::unique_ptr<Database> db(new Database());
    db->m_File = file;
    std::error_code ec;
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
    if (ec) {
        Log::Error("Cannot make the data directory " + file.parent_path().string() + ": " + ec.message());
        return db;
    }
    // Two tries: the file as found, then (after moving a damaged one aside) a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int rc = SQLITE_OK;
        std::string why;
        // Set once the integrity check has read the whole file and found it
        // sound: what fails after that (a write refused, a full disk, an I/O
        // error while writing) says nothing against the file itself.
        bool sound = false;
        if (!db->OpenFile()) {
            if (attempt == 0 && fs::exists(file, ec)) {
                // SQLite reads a file's content lazily, so a file it cannot even
                // open is one it may not access (its permissions, its owner),
                // not one found damaged: moving it aside would hide the
                // player's progress behind defaults once access comes back.
                Log::Error("The database " + file.string() +
                           " cannot be opened; leaving it untouched and going on without saving");
                db->Close();
                return db;
            }
            rc = SQLITE_CANTOPEN;
            why = "cannot be opened";
        } else {
            std::string check = db->IntegrityCheck();
            if (check != "ok") {
                rc = sqlite3_errcode(db->m_Db);
                if ((rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_CANTOPEN) {
                    // The medium would not give the file's bytes back (a failing
                    // disk, a dropped network share), or the file opened but its
                    // hot journal may not be (left by a run under another
                    // account killed mid-save: SQLite must roll it back before
                    // reading): that says nothing of what the file holds, and it
                    // may read again next time. Moving it aside would start the
                    // player from defaults for good.
                    Log::Error("The database " + file.string() + " cannot be read (" + check +
                               "); leaving it untouched and going on without saving");
                    db->Close();
                    return db;
                }
                if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_CORRUPT;
                why = check;
            } else if (sqlite3_db_readonly(db->m_Db, "main") == 1) {
                // SQLite falls back to reading a file that it may not write.
                sound = true;
                rc = SQLITE_READONLY;
                why = "it may be read but not written";
            } else if (std::string mismatch = db->SchemaMismatch(schema); !mismatch.empty()) {
                // Sound pages, but not the tables the game writes (a flipped
                // byte in the stored table text renames a column or a table;
                // another program's database under this name): nothing could
                // be read from it and every save would fail, run after run.
                // Damage, then: kept aside byte for byte, a new one made.
                rc = SQLITE_CORRUPT;
                why = mismatch;
            } else {
                sound = true;
                if (!db->Exec("PRAGMA journal_mode=TRUNCATE") || !db->Exec("PRAGMA synchronous=FULL") ||
                    !db->Exec(schema)) {
                    rc = sqlite3_errcode(db->m_Db);
                    why = db->LastError();
                }
            }
        }
        if (rc == SQLITE_OK) {
            db->m_Status = attempt == 0 ? OpenStatus::Opened : OpenStatus::MovedAside;
            return db;
        }
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
            // Another process holds it: not damage, so leave the file alone.
            Log::Error("The database " + file.string() + " is in use by another process; going on without it");
            db->Close();
            return db;
        }
        if (sound || IsWriteRefusedCode(rc)) {
            // Moving a sound file aside would hide the player's progress behind
            // defaults: leave it as it is, for the caller to read without writing.
            Log::Error("The database " + file.string() + " cannot be written (" + why +
                       "); leaving it untouched and going on without saving");
            db->Close();
            db->m_Status = OpenStatus::ReadOnly;
            return db;
        }
        if (attempt == 1 || !IsDamageCode(rc) || !db->MoveAside()) {
            Log::Error("The database " + file.string() + " cannot be used (" + why + "); going on without it");
            db->Close();
            return db;
        }
        Log::Error("The database " + file.string() + " is damaged or unreadable (" + why + "); moved it to " +
                   db->m_MovedTo.string() + " and starting from defaults");
    }
    return db;
}

std::unique_ptr<Database> Database::OpenReadOnly(const fs::path& file) {
    std::unique_ptr<Database> db(new Database());
    db->m_File = file;
    int rc = sqlite3_open_v2(file.c_str(), &db->m_Db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db->m_Db, 1);
        sqlite3_busy_timeout(db->m_Db, busyTimeoutMs);
        // Opening is lazy: the first read is what finds a file that is not a database.
        Statement probe(*db, "SELECT count(*) FROM sqlite_schema");
        if (probe.Ok() && probe.Step() == SQLITE_ROW) {
            db->m_Status = OpenStatus::Opened;
            return db;
        }
    }
    Log::Error("The database " + file.string() + " cannot be read (" + db->LastError() + ")");
    db->Close();
    return db;
}

Database::~Database() { Close(); }

bool Database::OpenFile() {
    Close();
    int rc = sqlite3_open_v2(m_File.c_str(), &m_Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        Close();
        return false;
    }
    sqlite3_extended_result_codes(m_Db, 1);
    sqlite3_busy_timeout(m_Db, busyTimeoutMs);
    return true;
}

void Database::Close() {
    if (m_Db) sqlite3_close_v2(m_Db);
    m_Db = nullptr;
}

bool Database::MoveAside() {
    Close();
    std::error_code ec;
    // Our databases never run in WAL mode; a -wal file here was left by something
    // else and may hold the only copy of committed data, so it is never moved or
    // deleted. Starting a new database beside it would replay it, so give up.
    if (fs::exists(WithSuffix(m_File, "-wal"), ec)) {
        Log::Error("The database " + m_File.string() + " has a -wal file beside it; leaving both untouched");
        return false;
    }
    std::string base = ".damaged-" + UtcStamp();
    fs::path target = WithSuffix(m_File, base);
    for (int n = 1; fs::exists(target, ec); ++n) target = WithSuffix(m_File, base + "-" + std::to_string(n));
    fs::rename(m_File, target, ec);
    if (ec) {
        Log::Error("Cannot move the damaged database " + m_File.string() + " aside: " + ec.message());
        return false;
    }
    // A hot rollback journal (one with content, left by a crash) belongs to the
    // damaged file: it goes with it, so the new database never replays it. The
    // empty one that every clean commit leaves means nothing and stays.
    fs::path journal = WithSuffix(m_File, "-journal");
    if (fs::exists(journal, ec) && fs::file_size(journal, ec) > 0 && !ec)
        fs::rename(journal, WithSuffix(target, "-journal"), ec);
    m_MovedTo = target;
    return true;
}

bool Database::Exec(std::string_view sql) {
    if (!m_Db) return false;
    char* err = nullptr;
    int rc = sqlite3_exec(m_Db, std::string(sql).c_str(), nullptr, nullptr, &err);
    if (err) sqlite3_free(err);
    return rc == SQLITE_OK;
}

std::string Database::IntegrityCheck() {
    if (!m_Db) return "not open";
    Statement s(*this, "PRAGMA integrity_check");
    if (!s.Ok()) return LastError();
    int rc = s.Step();
    if (rc != SQLITE_ROW) return LastError();
    return s.Text(0);
}

std::string Database::SchemaMismatch(std::string_view schema) {
    // A read that fails here (another process's lock, the medium) is no
    // verdict on the tables: running the schema then meets the same failure,
    // which the caller tells apart from damage.
    Statement count(*this, "SELECT count(*) FROM sqlite_schema");
    if (!count.Ok() || count.Step() != SQLITE_ROW) return {};
    if (count.Int(0) == 0) {
        // A new, empty file: the schema makes the tables. SQLite reads a file
        // shorter than one page as empty too and would write over it, but a
        // few bytes that are not a database are what a truncation left, and
        // they are kept like any other damage.
        std::error_code ec;
        const auto size = fs::file_size(m_File, ec);
        if (!ec && size > 0)
            return "it holds " + std::to_string(size) + (size == 1 ? " byte" : " bytes") + " but no tables";
        return {};
    }
    // The tables the schema makes, read off a scratch database in memory.
    Database want;
    if (sqlite3_open_v2(":memory:", &want.m_Db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK || !want.Exec(schema))
        return {};  // the schema itself is at fault, which running it on the file reports
    Statement tables(want, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (tables.Step() == SQLITE_ROW) {
        const std::string table = tables.Text(0);
        Statement wanted(want, "SELECT name, pk FROM pragma_table_info(?1)");
        Statement found(*this, "SELECT pk FROM pragma_table_info(?1) WHERE name = ?2");
        wanted.Bind(1, table);
        bool sawColumn = false;
        while (wanted.Step() == SQLITE_ROW) {
            const std::string column = wanted.Text(0);
            found.Reset();
            found.Bind(1, table).Bind(2, column);
            const int rc = found.Step();
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return {};
            if (rc == SQLITE_DONE) {
                // No column of that name. Unless an earlier column was found,
                // the table itself may be missing.
                if (!sawColumn) {
                    Statement exists(*this, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
                    exists.Bind(1, table);
                    const int er = exists.Step();
                    if (er == SQLITE_DONE) return "it has no table \"" + table + "\"";
                    if (er != SQLITE_ROW) return {};
                }
                return "its table \"" + table + "\" has no column \"" + column + "\"";
            }
            sawColumn = true;
            if (found.Int(0) != wanted.Int(1))
                return "the column \"" + column + "\" of its table \"" + table + "\" is keyed otherwise";
        }
    }
    return {};
}

std::string Database::LastError() const { return m_Db ? sqlite3_errmsg(m_Db) : "not open"; }

Database::Statement::Statement(Database& db, std::string_view sql) {
    if (!db.m_Db) return;
    if (sqlite3_prepare_v2(db.m_Db, sql.data(), static_cast<int>(sql.size()), &m_Stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_Stmt);
        m_Stmt = nullptr;
    }
}

Database::Statement::~Statement() { sqlite3_finalize(m_Stmt); }

Database::Statement& Database::Statement::Bind(int index, std::string_view text) {
    if (m_Stmt && sqlite3_bind_text(m_Stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
                      SQLITE_OK)
        m_BindFailed = true;
    return *this;
}
Database::Statement& Database::Statement::Bind(int index, int64_t value) {
    if (m_Stmt && sqlite3_bind_int64(m_Stmt, index, value) != SQLITE_OK) m_BindFailed = true;
    return *this;
}
Database::Statement& Database::Statement::Bind(int index, double value) {
    if (m_Stmt && sqlite3_bind_double(m_Stmt, index, value) != SQLITE_OK) m_BindFailed = true;
    return *this;
}

int Database::Statement::Step() {
    if (!m_Stmt) return SQLITE_MISUSE;
    if (m_BindFailed) return SQLITE_RANGE;
    return sqlite3_step(m_Stmt);
}

void Database::Statement::Reset() {
    if (!m_Stmt) return;
    sqlite3_reset(m_Stmt);
    sqlite3_clear_bindings(m_Stmt);
    m_BindFailed = false;
}

int64_t Database::Statement::Int(int column) const { return sqlite3_column_int64(m_Stmt, column); }
double Database::Statement::Real(int column) const { return sqlite3_column_double(m_Stmt, column); }
std::string Database::Statement::Text(int column) const {
    const unsigned char* t = sqlite3_column_text(m_Stmt, column);
    int n = sqlite3_column_bytes(m_Stmt, column);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)) : std::string();
}
int Database::Statement::ColumnType(int column) const { return sqlite3_column_type(m_Stmt, column); }

}  // namespace eng
