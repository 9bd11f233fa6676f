#pragma once
// A call configured in content: when the event named mEventName is raised, call
// the exposed operation mOperation of the behaviour of type mComponent on the
// object mTarget, with the arguments in order.
//
//   {"mEventName": "OnGameOver", "mTarget": <object>, "mComponent": "EnableDisableBatch",
//    "mOperation": "enableBatch", "mArguments": [{"mKind": "Objects", "mObjects": [...]}]}
//
// Only operations the behaviour exposes (ExposeOps) can be called: a name
// from content never reaches anything else. With mComponent empty, the first
// behaviour on the target that exposes mOperation is called. A missing target,
// type or operation, or arguments that do not fit, are logged with the entry's
// event and operation names, and nothing is called.
#include <any>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/content/Template.h"
#include "platform/core/Fields.h"
#include "platform/core/Handle.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

struct CallArgument {
    enum class Kind : int32_t { Text = 0, Int, Float, Bool, Vector3, Quaternion, Object, Objects, Template };

    Kind mKind = Kind::Text;
    std::string mText;
    int32_t mInt = 0;
    float mFloat = 0;
    bool mBool = false;
    eng::Vector3 mVector3{0, 0, 0};
    eng::Quaternion mQuaternion{1, 0, 0, 0};
    eng::Ref<eng::Object> mObject;
    std::vector<eng::Ref<eng::Object>> mObjects;
    std::shared_ptr<eng::Template> mTemplate;

    // The value of mKind, as the exposed operation's parameter receives it
    // (std::string, int32_t, float, bool, eng::Vector3, eng::Quaternion,
    // eng::Ref<eng::Object>, std::vector<eng::Ref<eng::Object>>,
    // std::shared_ptr<eng::Template>).
    std::any Value() const;

    void VisitFields(eng::FieldVisitor& v);
};

std::span<const eng::EnumEntry> EnumEntries(CallArgument::Kind);

struct CallEntry {
    std::string mEventName;
    eng::Ref<eng::Object> mTarget;
    std::string mComponent;
    std::string mOperation;
    std::vector<CallArgument> mArguments;

    // Calls the operation; false (after logging) when nothing could be called.
    bool Execute() const;

    void VisitFields(eng::FieldVisitor& v) {
        v("mEventName", mEventName);
        v("mTarget", mTarget);
        v("mComponent", mComponent);
        v.Operation();
        v("mOperation", mOperation);
        v("mArguments", mArguments);
    }
};

// List wrappers the inspector shows as reorderable lists; no behaviour.
class SimpleReorderableList {};

template <class T>
class ReorderableList : public SimpleReorderableList {
public:
    std::vector<T> List;
    void VisitFields(eng::FieldVisitor& v) { v("List", List); }
};

class ReorderableEventList : public ReorderableList<CallEntry> {};

// Editor marker: an enumeration field edited as a set of flags. No run-time behaviour.
struct EDFlagAttribute {};
