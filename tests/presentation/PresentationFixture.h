#pragma once
// The framework fixture with the presentation's types registered, a recording
// audio mixer, and this folder's content (effect templates, a call-list scene).
#include <filesystem>
#include <memory>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioSource.h"
#include "platform/content/Template.h"
#include "platform/particles/ParticleSystem.h"
#include "presentation/PresentationTypes.h"
#include "tests/framework/Fixture.h"

class PresentationTest : public FrameworkTest {
protected:
    PresentationTest() : mixer(*eng::Audio::Install(engine).recorder()) {
        RegisterPresentationTypes();
        eng::Resources::SetAssetsRoot(PresentationDataDir());
    }

    static std::filesystem::path PresentationDataDir() {
        return std::filesystem::path(STACKRUN_SOURCE_DIR) / "tests/presentation/data";
    }
    static std::shared_ptr<eng::Template> Effect(const char* name) {
        return eng::Resources::Load<eng::Template>(std::string("Effects/") + name);
    }
    // Root objects of the active scene with that name.
    size_t CountNamed(const std::string& name) {
        size_t n = 0;
        for (eng::Object* o : engine.activeScene().roots()) n += o->name() == name;
        return n;
    }
    eng::RecordingMixer& mixer;
};
