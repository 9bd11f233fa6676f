#include "FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace eng {
namespace fs = std::filesystem;

FolderLock::Result FolderLock::Take(const fs::path& dir, std::unique_ptr<FolderLock>& out, std::string& why) {
    out.reset();
    why.clear();
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path file = dir / ".lock";
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int e = errno;
        // A lock file this account may only read (left by a run under another
        // account) still locks: flock needs no write access. Without this,
        // such a file would leave every later run unguarded.
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            why = "cannot make " + file.string() + ": " + std::strerror(e);
            return Result::Unavailable;
        }
    }
    // flock, not fcntl locks: those belong to the process, so a second lock
    // taken in the same process would succeed, and closing any other
    // descriptor of the file would drop them.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) {
            why = "the data folder " + dir.string() + " is in use by another stackrun";
            return Result::InUse;
        }
        why = "cannot lock " + file.string() + ": " + std::strerror(e);
        return Result::Unavailable;
    }
    out.reset(new FolderLock(fd));
    return Result::Taken;
}

FolderLock::~FolderLock() { ::close(m_Fd); }

}  // namespace eng
