#pragma once
// One process at a time plays on a data folder. Two copies of the game on the
// same saved progress would each save their own level and coins, and the one
// that saved last would take back what the other had won.
//
//   std::unique_ptr<eng::FolderLock> lock;
//   std::string why;
//   if (eng::FolderLock::Take(dataDir, lock, why) == eng::FolderLock::Result::InUse) ...
//
// The lock is an advisory lock on the file ".lock" in the folder, held while
// the FolderLock lives; the system lets go of it when the process ends, however
// it ends, so a crashed or killed run never leaves the folder locked.
#include <filesystem>
#include <memory>
#include <string>

namespace eng {

class FolderLock {
public:
    enum class Result {
        Taken,        // `out` holds the lock
        InUse,        // another process holds it (or another FolderLock of this one); `why` says so
        Unavailable,  // no lock can be had (the folder cannot be made, or the file written); `why` says why
    };
    // Makes `dir` if it is missing. Never waits for another holder.
    static Result Take(const std::filesystem::path& dir, std::unique_ptr<FolderLock>& out, std::string& why);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    explicit FolderLock(int fd) : m_Fd(fd) {}
    int m_Fd;
};

}  // namespace eng
