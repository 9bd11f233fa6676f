/*
 * Turns a stored call entry into a call on a behaviour. Execute resolves the target object, picks
 * the receiving behaviour, looks up the operation by name, then boxes the arguments through
 * CallArgument::Value and invokes it. A lookup that fails is logged and returns false before
 * anything is invoked.
 */
#include "CallEntry.h"

#include "platform/core/Behaviour.h"
#include "platform/core/Log.h"
#include "platform/core/TypeInfo.h"

namespace {
// The names for CallArgument::Kind; a new kind needs an entry here and a case in Value().
constexpr eng::EnumEntry kKinds[] = {
    {"Text", 0}, {"Int", 1},     {"Float", 2},   {"Bool", 3},    {"Vector3", 4},
    {"Quaternion", 5}, {"Object", 6}, {"Objects", 7}, {"Template", 8},
};

std::string Describe(const CallEntry& e) {
    return "call entry for \"" + e.mEventName + "\" (" + (e.mComponent.empty() ? std::string("?") : e.mComponent) +
           "." + e.mOperation + ")";
}
}  // namespace

std::span<const eng::EnumEntry> EnumEntries(CallArgument::Kind) { return kKinds; }

std::any CallArgument::Value() const {
    switch (mKind) {
        case Kind::Text: return mText;
        case Kind::Int: return mInt;
        case Kind::Float: return mFloat;
        case Kind::Bool: return mBool;
        case Kind::Vector3: return mVector3;
        case Kind::Quaternion: return mQuaternion;
        case Kind::Object: return mObject;
        case Kind::Objects: return mObjects;
        case Kind::Template: return mTemplate;
    }
    // Reached when mKind matches no case above; the argument is then an empty std::any.
    return {};
}

// The value fields are visited whatever mKind says, not just the one Value() would pick.
void CallArgument::VisitFields(eng::FieldVisitor& v) {
    v("mKind", mKind);
    v("mText", mText);
    v("mInt", mInt);
    v("mFloat", mFloat);
    v("mBool", mBool);
    v("mVector3", mVector3);
    v("mQuaternion", mQuaternion);
    v("mObject", mObject);
    v("mObjects", mObjects);
    v("mTemplate", mTemplate);
}

bool CallEntry::Execute() const {
    eng::Object* target = mTarget.Get();
    if (!target) {
        eng::Log::Error("EventCallManager: " + Describe(*this) + " has no target object");
        return false;
    }
    eng::Behaviour* receiver = nullptr;
    const eng::ExposedOp* op = nullptr;
    if (!mComponent.empty()) {
        const eng::TypeInfo* type = eng::TypeInfo::Find(mComponent);
        if (!type) {
            eng::Log::Error("EventCallManager: " + Describe(*this) + " names an unknown component type");
            return false;
        }
        // Null both when the component is absent and when it is not a Behaviour, so one message
        // covers both.
        receiver = dynamic_cast<eng::Behaviour*>(target->GetComponent(*type));
        if (!receiver) {
            eng::Log::Error("EventCallManager: " + Describe(*this) + ": '" + target->name() + "' has no such behaviour");
            return false;
        }
        op = receiver->Type().FindOp(mOperation);
    } else {
        // With no component named, the first behaviour in component order that exposes the
        // operation wins: for "Play", a ParticleEffectManager placed ahead of an AudioPlayer takes
        // the call.
        for (const auto& c : target->components()) {
            auto* b = dynamic_cast<eng::Behaviour*>(c.get());
            if (!b) continue;
            if (const eng::ExposedOp* found = b->Type().FindOp(mOperation)) {
                receiver = b;
                op = found;
                break;
            }
        }
    }
    if (!op) {
        eng::Log::Error("EventCallManager: " + Describe(*this) + ": no exposed operation of that name on '" +
                        target->name() + "'");
        return false;
    }
    std::vector<std::any> args;
    args.reserve(mArguments.size());
    for (const CallArgument& a : mArguments) args.push_back(a.Value());
    // False can also come from the call itself, with no error logged here.
    return op->call(*receiver, eng::OpArgs(args.data(), args.size()));
}
