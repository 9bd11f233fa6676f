/*
 * Forwards a component's transform, name and tag lookups to the object that owns it, so m_Object
 * must be set before any call.
 */
#include "Component.h"

#include "Object.h"

namespace eng {

Transform& Component::transform() const { return m_Object->transform(); }
const std::string& Component::name() const { return m_Object->name(); }
const std::string& Component::tag() const { return m_Object->tag(); }
bool Component::CompareTag(std::string_view t) const { return m_Object->CompareTag(t); }

}  // namespace eng
