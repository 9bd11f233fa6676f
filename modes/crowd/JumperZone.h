#pragma once
// The rule three bot states share inside a jumper zone: every frame restarts
// a forward jump, velocity (0, jumpForce, push), then that frame's gravity.
class FollowerBot;

void ApplyJumperZoneRule(FollowerBot& bot, float jumpForce);
