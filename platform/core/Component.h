#pragma once
// Base of everything that sits on a scene object.
//
// Moments every component receives (behaviours add more, see Behaviour.h):
//   Awake      once, when the component first exists on an object that is active
//              in the hierarchy (at once on AddComponent, or when the object is
//              first activated). Other components of the same batch may not have
//              had their Awake yet.
//   OnEnable   after Awake, and each time the component becomes active and enabled.
//   OnDisable  each time it stops being active and enabled, and before OnDestroy.
//   OnDestroy  once, when it is freed, if it had Awake.
#include <string>

#include "Handle.h"
#include "TypeInfo.h"

namespace eng {

class Object;
class Transform;
class Engine;
class FieldVisitor;
class ContentFaults;

class Component : public Entity {
public:
    ~Component() override = default;
    virtual const TypeInfo& Type() const = 0;
    static const TypeInfo& StaticType() { return TypeInfo::Root(); }

    // The owner. Valid as long as the component itself is.
    Object& gameObject() const { return *m_Object; }
    Transform& transform() const;
    const std::string& name() const;
    const std::string& tag() const;
    bool CompareTag(std::string_view t) const;

    template <class T>
    T* GetComponent() const;

    // Whether the engine has run Awake, and whether OnEnable is in force.
    bool IsAwake() const { return m_Awake; }
    bool IsLive() const { return m_Live; }
    // True once Destroy has been asked for it (it lives on until the flush).
    bool IsDestroyQueued() const { return m_DestroyQueued; }

    // The enabled flag of components that have one (behaviours); always true here.
    virtual bool enabled() const { return true; }

    // Editor-set fields, for content (see Fields.h). Overrides call the base first.
    virtual void VisitFields(FieldVisitor&) {}
    // Checks the content once its fields are set from a file, references
    // included, before the first moment (see Asset::CheckContent), by the game
    // and by the validator alike. A template's components are told with its
    // first copy only. The validator's component is on no object, so a check
    // looks at the fields only.
    virtual void CheckContent(ContentFaults& faults) const { (void)faults; }

protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

private:
    friend class Object;
    friend class Engine;
    Object* m_Object = nullptr;
    bool m_Awake = false;
    bool m_Live = false;  // between OnEnable and OnDisable
    bool m_DestroyQueued = false;
    // Its destruction has begun (OnDestroy may be running): it gets no moment
    // again, whatever its object does meanwhile.
    bool m_Retired = false;
};

}  // namespace eng
