#pragma once
// Base of every character's nested `State` struct, which holds nothing but the
// state numbers as `static constexpr int32_t` constants, numbered densely from
// 1 in declaration order. 0 is never a state; -1 means no state entered yet.
namespace Velta::Tech {

struct IState {
    IState() = default;
};

inline constexpr int kNoState = -1;

}  // namespace Velta::Tech
