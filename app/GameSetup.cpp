/*
 * Turns parsed run options into a game ready to load its first scene. BeginRun sets the log
 * counts, the seed and the screen size, then hands over to InstallGame, which finds the two
 * folders and works through the rest in a fixed order. The data folder is locked before anything
 * is registered or installed, and the types are registered before the content that names them. The
 * outcome comes back in the GameSetup, which the caller must check before going on.
 */
#include "GameSetup.h"

#include <cstdlib>
#include <system_error>

#include "framework/FrameworkTypes.h"
#include "modes/crowd/CrowdTypes.h"
#include "platform/animation/Animator.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioSource.h"
#include "platform/camera/Camera.h"
#include "platform/camera/CameraBrain.h"
#include "platform/camera/VirtualCamera.h"
#include "platform/content/Content.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/ik/FullBodyIK.h"
#include "platform/ik/InteractionObject.h"
#include "platform/ik/InteractionSystem.h"
#include "platform/ik/OffsetPose.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Joint.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"
#include "platform/physics/SplineCollider.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/FigureRenderer.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Texture.h"
#include "platform/services/Services.h"
#include "platform/spline/SplineComputer.h"
#include "platform/spline/SplineFollower.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/RectTransform.h"
#include "presentation/PresentationTypes.h"

#ifndef STACKRUN_ASSETS_DIR
#define STACKRUN_ASSETS_DIR "assets"
#endif

namespace app {
namespace fs = std::filesystem;

namespace {

// An engine component or asset that content files are to name needs its line here; the other
// layers add their own types through the calls in RegisterGameTypes.
void RegisterPlatformTypes() {
    using eng::content::RegisterType;
    RegisterType<eng::Animator>();
    RegisterType<eng::AudioClip>();
    RegisterType<eng::AudioSource>();
    RegisterType<eng::Camera>();
    RegisterType<eng::CameraBrain>();
    RegisterType<eng::VirtualCamera>();
    RegisterType<eng::FramingTransposer>();
    RegisterType<eng::FullBodyIK>();
    RegisterType<eng::InteractionSystem>();
    RegisterType<eng::InteractionObject>();
    RegisterType<eng::InteractionTarget>();
    RegisterType<eng::OffsetPose>();
    RegisterType<eng::ParticleSystem>();
    RegisterType<eng::BoxCollider>();
    RegisterType<eng::CapsuleCollider>();
    RegisterType<eng::SphereCollider>();
    RegisterType<eng::MeshCollider>();
    RegisterType<eng::SplineCollider>();
    RegisterType<eng::CharacterController>();
    RegisterType<eng::Rigidbody>();
    RegisterType<eng::HingeJoint>();
    RegisterType<eng::CharacterJoint>();
    RegisterType<eng::FixedJoint>();
    RegisterType<eng::RagdollPuppet>();
    RegisterType<eng::MeshRenderer>();
    RegisterType<eng::FigureRenderer>();
    RegisterType<eng::Material>();
    RegisterType<eng::Mesh>();
    RegisterType<eng::Texture>();
    RegisterType<eng::spline::SplineComputer>();
    RegisterType<eng::spline::SplineFollower>();
    RegisterType<eng::Canvas>();
    RegisterType<eng::RectTransform>();
    RegisterType<eng::Button>();
    RegisterType<eng::Image>();
    RegisterType<eng::Text>();
    RegisterType<eng::ProgressBar>();
}

// The error code keeps this from throwing: a path that is missing or cannot be examined counts as
// no folder.
bool IsDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Linux links this path to the running program, whatever the working folder is. The result is
// empty when the link cannot be read, and callers must test for that: an empty path joined with
// "assets" would mean a folder under the working folder.
fs::path ExecutableDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

}  // namespace

void RegisterGameTypes() {
    eng::content::RegisterEngineTypes();
    RegisterPlatformTypes();
    Velta::Tech::RegisterFrameworkTypes();
    RegisterPresentationTypes();
    RegisterCrowdTypes();
}

// A folder given in the options is returned unchecked; if it holds no build.json, InstallGame logs
// a warning and the run starts in "Boot".
fs::path ResolveAssetsRoot(const RunOptions& options) {
    if (!options.assets.empty()) return options.assets;
    // An installed game carries its content beside the executable; a build tree
    // reads the source tree's folder, so edits to content need no rebuild.
    const fs::path dir = ExecutableDir();
    if (!dir.empty() && IsDir(dir / "assets")) return dir / "assets";
    return STACKRUN_ASSETS_DIR;
}

fs::path ResolveDataDir(const RunOptions& options) {
    if (!options.dataDir.empty()) return options.dataDir;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // An empty or relative XDG_DATA_HOME counts as unset. With "/data" the result is
    // /data/stackrun; with "data" the search goes on to HOME.
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "stackrun";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".local" / "share" / "stackrun";
    // No home at all (a bare container): keep the data beside the working folder.
    return fs::path(".stackrun-data");
}

GameSetup InstallGame(eng::Engine& engine, const RunOptions& options) {
    GameSetup setup;
    setup.assetsRoot = ResolveAssetsRoot(options);
    setup.dataDir = ResolveDataDir(options);
    {
        std::unique_ptr<eng::FolderLock> lock;
        std::string why;
        switch (eng::FolderLock::Take(setup.dataDir, lock, why)) {
            case eng::FolderLock::Result::Taken: setup.dataLock = std::move(lock); break;
            // The text itself is the signal: RunHeadless tests whether it is empty. Returning here
            // leaves dataLock null and both flags false, with no types, services or store set up.
            case eng::FolderLock::Result::InUse: setup.dataFolderInUse = why; return setup;
            case eng::FolderLock::Result::Unavailable:
                // The store will say what it can and cannot do with the folder.
                eng::Log::Warning("no lock on the data folder (" + why + ")");
                break;
        }
    }
    RegisterGameTypes();

    // Services the scenes expect; each installs itself on first use too, but
    // installing them up front keeps their order in the frame the same in
    // every run.
    eng::EventSystem::Install(engine);  // and the touch service
    eng::tween::Install(engine);
    eng::Physics::Install(engine);
    eng::Cameras::Install(engine);
    eng::ParticleWorld::Install(engine);
    eng::Audio::Install(engine);

    setup.durableStore = eng::services::Install(engine, setup.dataDir);

    // Until content exists, a code-built empty scene keeps the runner usable.
    engine.RegisterSceneBuilder("Boot", [](eng::Scene&) {});
    // Set before the content is looked for, so that build index 0 exists even when there is no
    // build.json.
    engine.SetBuildList({{"Boot", ""}});
    std::error_code ec;
    // A failed lookup reads as a missing file and takes the warning branch instead of throwing.
    if (fs::exists(setup.assetsRoot / "build.json", ec)) {
        setup.content = eng::content::Install(engine, setup.assetsRoot);
    } else {
        eng::Log::Warning("no content: " + (setup.assetsRoot / "build.json").string() +
                          " does not exist; starting the empty \"Boot\" scene");
    }
    return setup;
}

GameSetup BeginRun(eng::Engine& engine, const RunOptions& options) {
    // Reset before InstallGame, so that warnings logged during start-up, such as the one for
    // missing content, stay in this run's counts. The seed is set early for the same reason: a
    // random number drawn during installation then depends on the run's seed.
    eng::Log::ResetCounts();
    eng::Random::InitState(options.seed);
    engine.screen().width = options.screenWidth;
    engine.screen().height = options.screenHeight;
    return InstallGame(engine, options);
}

}  // namespace app
