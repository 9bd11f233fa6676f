/*
 * Gives entities numbered slots and takes them back: Remove puts a freed index on a list, and Add
 * takes the newest one from there before it grows the table.
 */
#include "Handle.h"

namespace eng {

std::vector<uint32_t>& Registry::FreeList() {
    static std::vector<uint32_t> free;
    return free;
}

Handle Registry::Add(Entity* e) {
    auto& slots = Slots();
    auto& free = FreeList();
    uint32_t index;
    if (!free.empty()) {
        index = free.back();
        free.pop_back();
    } else {
        index = static_cast<uint32_t>(slots.size());
        slots.emplace_back();
    }
    slots[index].entity = e;
    return Handle{index, slots[index].generation};
}

void Registry::Remove(Handle h) {
    auto& slots = Slots();
    // A second Remove with the same handle stops here, as the first moved the generation on, so
    // one index can't be on the free list twice.
    if (h.index == 0 || h.index >= slots.size() || slots[h.index].generation != h.generation) return;
    Slot& s = slots[h.index];
    s.entity = nullptr;
    // Generation 0 is skipped so that a zeroed handle can never match a slot.
    if (++s.generation == 0) s.generation = 1;
    FreeList().push_back(h.index);
}

size_t Registry::LiveCount() {
    size_t n = 0;
    for (const Slot& s : Slots()) n += s.entity != nullptr;
    return n;
}

}  // namespace eng
