#pragma once
// The crowd's pool of unused formation offsets (the sideways spread of the
// running bots). Offsets are drawn at random and given back when a bot lets go
// of one. The zero vector means "holds no offset" and is never pooled.
#include <vector>

#include "platform/core/Math.h"

class OffsetPool {
public:
    void Reserve(size_t n) { m_Items.reserve(n); }
    void Clear() {
        m_Items.clear();
        m_WarnedEmpty = false;
    }
    // Adds an offset point. A zero offset is refused: a bot holding zero counts
    // as holding nothing, so the point could never come back to the pool.
    void Add(const eng::Vector3& offset);
    size_t Size() const { return m_Items.size(); }
    bool Empty() const { return m_Items.empty(); }
    const std::vector<eng::Vector3>& Items() const { return m_Items; }

    // Removes and returns element Random.Range(0, size). An empty pool gives the
    // zero vector, so a crowd larger than its offset points still runs (the
    // extra bots run on the crowd's centre line); the first empty draw since the
    // pool last received an offset logs a warning naming `who`.
    eng::Vector3 Draw(const char* who);
    // Gives an offset back; the zero vector is ignored.
    void Return(const eng::Vector3& offset);

private:
    std::vector<eng::Vector3> m_Items;
    bool m_WarnedEmpty = false;
};
