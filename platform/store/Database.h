#pragma once
// A thin owner of one SQLite connection: opening with the settings every
// database of the game uses, moving a damaged file aside, and statements whose
// values are always bound as parameters.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace eng {

class Database {
public:
    enum class OpenStatus {
        Opened,      // the file was sound (or new)
        MovedAside,  // it was damaged: kept under another name, a new one made
        ReadOnly,    // it may be read but not written: left untouched and closed; OpenReadOnly reads it
        Failed,      // no database could be had; the caller goes on without one
    };

    // Opens (or makes) `file`, checks its integrity and runs `schema` (CREATE ...
    // IF NOT EXISTS statements). Journal mode TRUNCATE with synchronous=FULL: a
    // commit is on disk when it returns. (A commit in DELETE mode ends with the
    // journal's unlink, which SQLite does not sync at FULL; a power cut right
    // after could bring the journal back and undo the commit. TRUNCATE ends it
    // with a synced truncation instead.) Never null; check status().
    static std::unique_ptr<Database> Open(const std::filesystem::path& file, std::string_view schema);
    // Opens an existing `file` for reading only: nothing is made, checked,
    // moved or written (tools that look at saved data use it). Never null;
    // IsOpen() is false, with the reason in the log, when it cannot be read.
    static std::unique_ptr<Database> OpenReadOnly(const std::filesystem::path& file);
    // How long a statement waits for another process's lock before failing.
    // Tests shorten it.
    static inline int busyTimeoutMs = 2000;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    OpenStatus status() const { return m_Status; }
    bool IsOpen() const { return m_Db != nullptr; }
    const std::filesystem::path& file() const { return m_File; }
    // Where the damaged file went, when status() is MovedAside.
    const std::filesystem::path& movedTo() const { return m_MovedTo; }
    sqlite3* handle() const { return m_Db; }

    // Runs SQL without parameters (fixed text only). False on failure, with
    // the reason in LastError(); callers log it with what they were doing.
    bool Exec(std::string_view sql);
    // "ok" when the database is sound, else SQLite's first complaint.
    std::string IntegrityCheck();
    // "" when every table `schema` makes is in the file with each of its
    // columns keyed as the schema keys them, or the file is empty; otherwise
    // what is wrong (a missing table or column, bytes that hold no tables).
    // Extra tables and columns are allowed.
    std::string SchemaMismatch(std::string_view schema);
    std::string LastError() const;

    class Statement {
    public:
        Statement(Database& db, std::string_view sql);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        bool Ok() const { return m_Stmt != nullptr; }
        Statement& Bind(int index, std::string_view text);
        Statement& Bind(int index, int64_t value);
        Statement& Bind(int index, double value);
        // SQLITE_ROW, SQLITE_DONE or an error code.
        int Step();
        void Reset();
        int64_t Int(int column) const;
        double Real(int column) const;
        std::string Text(int column) const;
        int ColumnType(int column) const;

    private:
        sqlite3_stmt* m_Stmt = nullptr;
        bool m_BindFailed = false;
    };

private:
    Database() = default;
    bool OpenFile();
    void Close();
    bool MoveAside();

    sqlite3* m_Db = nullptr;
    std::filesystem::path m_File;
    std::filesystem::path m_MovedTo;
    OpenStatus m_Status = OpenStatus::Failed;
};

}  // namespace eng
