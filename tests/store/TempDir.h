#pragma once
// A fresh directory under the system temp folder, removed with the test.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace testutil {

class TempDir {
public:
    explicit TempDir(const std::string& tag = "store") {
        static std::atomic<int> counter{0};
        m_Path = std::filesystem::temp_directory_path() /
                 ("stackrun-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(m_Path);
        std::filesystem::create_directories(m_Path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};

}  // namespace testutil
