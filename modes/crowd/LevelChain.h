#pragma once
// The arithmetic that lays a level's platforms end to end (used by
// LevelObject::BuildLevel). Kept apart from the instantiation so the chain
// rules can be read and tested on their own.
//
// Each platform starts where the previous one ended in x and z, shifted by
// its own offset, and faces the direction in which the previous spline ended.
// The chain's height is ignored: a platform's height comes from its own
// offset alone.
#include "platform/core/Math.h"

struct LevelChainCursor {
    eng::Vector3 previousEndDirection{0, 0, 0};
    eng::Vector3 chainOffset{0, 0, 0};
};

struct PlatformPlacement {
    eng::Vector3 worldPosition{0, 0, 0};
    // The forward direction to give the platform; zero leaves it unrotated.
    eng::Vector3 forward{0, 0, 0};
};

// Where the next platform goes, from the cursor and the platform's own offset.
PlatformPlacement PlaceNextPlatform(const LevelChainCursor& cursor, const eng::Vector3& positionOffset);

// Moves the cursor past a placed platform. `endPoint` and `endForward` are the
// spline's end, measured before the platform was moved (that is, relative to
// its template placement under the level root).
void AdvanceChain(LevelChainCursor& cursor, const eng::Vector3& positionOffset, const eng::Vector3& endPoint,
                  const eng::Vector3& endForward);
