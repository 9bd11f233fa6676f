#pragma once
// What the fuzz targets share: a scratch copy of the shipped content that an
// input may change one file of, a fresh data folder per run, and a short
// headless run of the game on them.
//
// Each target is a function of the input's bytes that returns 0; it aborts
// (a failed check, or the sanitizers) when the game does something it must
// not. libFuzzer calls them from the fuzz binaries, and the replay test calls
// them on the inputs kept under tests/fuzz/regressions/.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/RunOptions.h"

namespace fuzz {

// The shipped assets, copied once per process to a scratch folder (in memory
// where /dev/shm is there: a run writes its saved data there too). The
// folder goes at exit; those of processes that died first (a finding, a time
// limit) go when the next process starts.
class ContentCopy {
public:
    static ContentCopy& Get();
    const std::filesystem::path& root() const { return m_Root; }
    // Every file of the content, relative to its root ("levels/Level01.json").
    const std::vector<std::string>& files() const { return m_Files; }
    bool Has(const std::string& relative) const;
    // Puts `text` in place of `relative` until Restore.
    void Replace(const std::string& relative, const std::string& text);
    // Puts back every file Replace changed.
    void Restore();
    // A new, empty data folder for one run.
    std::filesystem::path FreshDataDir();

private:
    ContentCopy();
    std::filesystem::path m_Shipped, m_Root, m_Scratch;
    std::vector<std::string> m_Files;
    std::vector<std::string> m_Replaced;
    int m_Runs = 0;
};

// A run of the game headless on the copy: the autopilot playing (unless a
// script is given) for at most `seconds` of simulated time at 20 frames a
// second, two levels at most, from the saved data in `dataDir`.
app::RunOptions ShortRun(const std::filesystem::path& dataDir, double seconds);
// Runs it with the log quiet, building the draw list of every fourth frame
// as the window would; returns the exit status.
int Play(const app::RunOptions& options);

// Aborts with `what` unless `ok`: a finding of the fuzzer.
void Check(bool ok, const std::string& what);

// The targets.
int RunContentInput(const uint8_t* data, size_t size);
int RunSavedDataInput(const uint8_t* data, size_t size);
int RunScriptInput(const uint8_t* data, size_t size);
// The structured change of a content input (see JsonMutator.h).
size_t MutateContentInput(uint8_t* data, size_t size, size_t maxSize, unsigned seed);
size_t MutateScriptInput(uint8_t* data, size_t size, size_t maxSize, unsigned seed);

}  // namespace fuzz
