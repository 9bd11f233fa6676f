/*
 * Forwards a behaviour's enabling, coroutines and delayed calls to the engine reached through its
 * game object, passing the behaviour along so the engine knows whose they are.
 */
#include "Behaviour.h"

#include "Engine.h"
#include "Object.h"

namespace eng {

const TypeInfo& Behaviour::StaticType() {
    static const TypeInfo& type = TypeInfo::Register<Behaviour, Component>("Behaviour");
    return type;
}

void Behaviour::SetEnabled(bool e) { gameObject().engine().SetEnabled(*this, e); }

void Behaviour::StartCoroutine(Routine routine) { gameObject().engine().StartRoutine(*this, std::move(routine)); }

// The name is looked up now, not when the delay ends, so an unknown one logs an error at the call
// and schedules nothing.
void Behaviour::Invoke(std::string_view op, float delay) {
    const ExposedOp* found = Type().FindOp(op);
    if (!found) {
        Log::Error("Trying to Invoke method: " + Type().name + "." + std::string(op) + " couldn't be called.");
        return;
    }
    // The engine gets the operation found, not the text, so `op` need not outlive this call.
    gameObject().engine().InvokeLater(*this, *found, delay);
}

bool Behaviour::IsInvoking(std::string_view op) const { return gameObject().engine().IsInvoking(*this, op); }

void Behaviour::CancelInvoke() { gameObject().engine().CancelInvokes(*this); }

}  // namespace eng
