#include "Routine.h"

#include <exception>

#include "Engine.h"
#include "Log.h"

namespace eng {

void Routine::promise_type::unhandled_exception() {
    // Game code does not throw; a routine that does is ended with an error.
    try {
        throw;
    } catch (const std::exception& e) {
        Log::Error(std::string("A routine ended with an exception: ") + e.what());
    } catch (...) {
        Log::Error("A routine ended with an exception");
    }
}

namespace routine_detail {
double GameTime() {
    Engine* e = Engine::Current();
    return e ? e->time().time : 0.0;
}
uint64_t FrameCount() {
    Engine* e = Engine::Current();
    return e ? e->time().frameCount : 0;
}
}  // namespace routine_detail

}  // namespace eng
