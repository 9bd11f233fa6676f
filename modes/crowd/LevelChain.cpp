/*
 * Turns the chain cursor into a platform's placement, then moves the cursor on by that platform's
 * end point and offset.
 */
#include "modes/crowd/LevelChain.h"

PlatformPlacement PlaceNextPlatform(const LevelChainCursor& cursor, const eng::Vector3& positionOffset) {
    PlatformPlacement p;
    p.forward = cursor.previousEndDirection;
    p.worldPosition = positionOffset + eng::Vector3(cursor.chainOffset.x, 0, cursor.chainOffset.z);
    return p;
}

// With offset z 5 and end z 100, the cursor goes from 0 to 105, so a next platform with offset 5
// lands at z 110.
void AdvanceChain(LevelChainCursor& cursor, const eng::Vector3& positionOffset, const eng::Vector3& endPoint,
                  const eng::Vector3& endForward) {
    cursor.previousEndDirection = endForward;
    // All three components accumulate, although only x and z are read back.
    cursor.chainOffset = cursor.chainOffset + endPoint + positionOffset;
}
