#pragma once
// The bots that died since the crowd last processed deaths, in processing
// order: the dead leader first, then dead tower members from the bottom slot
// up, then the other dead bots in the order they died.
//
// Each entry is keyed by (group, order, arrival). Two bots can never share a
// key, whatever the tower height or however often the finger was pressed in
// between, so every death is processed exactly once. A bot reported twice in
// one frame is kept once (its first report decides its place).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/core/Handle.h"

enum class DeathGroup : int32_t { Leader = 0, Tower = 1, Other = 2 };

template <class T>
class DeathQueue {
public:
    struct Entry {
        DeathGroup group;
        int32_t order;     // tower slot for Tower, 0 otherwise
        uint32_t arrival;  // report number within this processing
        eng::Ref<T> bot;
    };

    void Reserve(size_t n) { m_Entries.reserve(n); }
    bool Empty() const { return m_Entries.empty(); }
    size_t Size() const { return m_Entries.size(); }
    bool Contains(const T* bot) const {
        for (const Entry& e : m_Entries)
            if (e.bot.handle() == eng::Ref<T>(bot).handle()) return true;
        return false;
    }

    // Records a death. Returns false when the bot was already recorded.
    bool Add(T* bot, DeathGroup group, int32_t order = 0) {
        if (!bot || Contains(bot)) return false;
        m_Entries.push_back(Entry{group, group == DeathGroup::Tower ? order : 0, m_NextArrival++, eng::Ref<T>(bot)});
        return true;
    }

    // Sorts into processing order and hands out the entries. Adding during the
    // walk is not allowed; Clear afterwards.
    const std::vector<Entry>& Sorted() {
        std::sort(m_Entries.begin(), m_Entries.end(), [](const Entry& a, const Entry& b) {
            if (a.group != b.group) return a.group < b.group;
            if (a.order != b.order) return a.order < b.order;
            return a.arrival < b.arrival;
        });
        return m_Entries;
    }
    void Clear() {
        m_Entries.clear();
        m_NextArrival = 0;
    }

private:
    std::vector<Entry> m_Entries;
    uint32_t m_NextArrival = 0;
};
