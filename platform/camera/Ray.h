#pragma once
// Cameras make rays of the physics layer's kind (origin, unit direction), so a
// ray from ScreenPointToRay goes straight into Physics::Raycast.
#include "platform/physics/PhysicsTypes.h"
