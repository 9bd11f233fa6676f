#pragma once
// Content files: scenes, templates and assets in JSON under the assets folder
// (docs/content-format.md describes the format).
//
//   eng::content::RegisterEngineTypes();           // once, before loading
//   eng::content::Install(engine, "assets");       // build list + scene loader + Resources root
//
// Component and asset types are found by their class name. A type is known
// only once its record exists, and records are made on first use, so every
// module that adds types content may name lists them in a registration
// function that the program calls at start-up (RegisterType<T> per type).
// Static initialisers are not used: the linker drops them from static libraries.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Engine.h"

namespace eng::content {

// The format version this build reads and writes.
inline constexpr int kFormatVersion = 1;

// Makes the record of component type T (or asset type T) so content can name it.
template <class T>
void RegisterType() {
    if constexpr (requires { T::StaticType(); }) (void)T::StaticType();
    if constexpr (requires { T::StaticAssetType(); }) (void)T::StaticAssetType();
}
// The engine layer's own types (Transform, Template, the asset kinds of this module).
void RegisterEngineTypes();

// Reads <assetsRoot>/build.json into the engine's build list, installs the scene
// file loader and points Resources at <assetsRoot>/Resources. False (logged) when
// the build list cannot be read; the engine then keeps the list it had.
bool Install(Engine& engine, const std::filesystem::path& assetsRoot);

// Fills `scene` from a scene file (inside an Engine::Batch). False when the file
// cannot be read at all; faults inside it are logged and skipped.
bool LoadSceneFile(Scene& scene, const std::filesystem::path& file);

// One fault found by the validator.
struct Fault {
    std::string file;
    std::string pointer;  // JSON pointer inside the file ("" for the whole file)
    std::string message;
};

struct ValidationReport {
    std::vector<Fault> faults;
    size_t filesChecked = 0;
    int ExitCode() const { return faults.empty() ? 0 : 1; }
};

// Checks every content file under `assetsRoot` (paths empty) or the named files
// and folders, without making any scene object. Each fault names its file and
// JSON pointer.
ValidationReport Validate(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& assetsRoot);
// "file#/pointer: message" lines, then a summary line.
std::string FormatReport(const ValidationReport& report);

}  // namespace eng::content
