#pragma once
// The scene-placed singleton of SingletonMB.h over SerializedMonoBehaviour, the
// base for behaviours whose editor-set fields include kinds the engine alone
// does not store. Same lookup, warning and hooks; nothing in the game derives
// from it yet.
#include "SingletonMB.h"

namespace Velta::Tech {

// Every field kind content can set is already visited by eng::FieldVisitor, so
// this base adds nothing to Behaviour; it exists so that classes meant for it
// say so.
class SerializedMonoBehaviour : public eng::Behaviour {};

template <class T>
class SerializedSingletonMB : public detail::SceneSingleton<T, SerializedMonoBehaviour> {};

}  // namespace Velta::Tech
