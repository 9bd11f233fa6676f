#include "QuietAlsa.h"

#include <dlfcn.h>

namespace eng::window {
namespace {

// The signature of alsa-lib's snd_lib_error_handler_t.
void Silent(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void QuietAlsaErrors() {
    // Kept loaded for the life of the process, so the handler stays set
    // however often SDL loads and unloads the library.
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"))) set(&Silent);
}

}  // namespace eng::window
