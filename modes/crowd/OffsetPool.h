#pragma once
// The crowd's pool of unused formation offsets (where each running bot stands
// relative to the crowd's target point). Offsets are drawn at random and given
// back when a bot lets go of one. The zero vector means "holds no offset" and
// is never pooled.
//
// The scene's offset points are the formation. A crowd larger than the
// formation never draws from an empty pool and never piles extra bots onto
// one point: the pool then makes a new offset by repeating the formation's
// block of points behind itself, as many copies deep as needed, each copy a
// pitch behind the last. Made offsets stand at least the minimum spacing (a
// bot's width and a gap) from every other offset on the ground: a formation
// packed tighter than that is widened in its copies. Made offsets join the
// pool like the scene's own when they come back.
#include <cstdint>
#include <vector>

#include "platform/core/Math.h"

class OffsetPool {
public:
    // Used when the formation's own points say nothing about spacing (fewer
    // than two of them): a bot's width and a gap.
    static constexpr float kDefaultSpacing = 12.0f;

    void Reserve(size_t n) {
        m_Items.reserve(n);
        m_Formation.reserve(n);
    }
    // Forgets the formation, the pool and the offsets made beyond it.
    void Clear();
    // Adds an offset point of the formation. A zero offset is refused: a bot
    // holding zero counts as holding nothing, so the point could never come
    // back to the pool.
    void Add(const eng::Vector3& offset);
    // The least distance between two offsets made beyond the formation and
    // between them and the formation's points (a bot's width and a gap).
    void SetMinSpacing(float spacing);
    size_t Size() const { return m_Items.size(); }
    bool Empty() const { return m_Items.empty(); }
    const std::vector<eng::Vector3>& Items() const { return m_Items; }
    // Offsets made so far beyond the formation's points.
    int32_t Extended() const { return m_Extended; }

    // Removes and returns element Random.Range(0, size). When the pool is
    // empty it makes the next offset behind the formation instead; the first
    // time since the formation was set it logs a warning naming `who`, since
    // the scene has fewer offset points than the crowd has bots.
    eng::Vector3 Draw(const char* who);
    // Gives an offset back; the zero vector is ignored.
    void Return(const eng::Vector3& offset);

private:
    eng::Vector3 Extend(const char* who);

    std::vector<eng::Vector3> m_Items;
    std::vector<eng::Vector3> m_Formation;  // the scene's points, in the order given
    float m_MinSpacing = kDefaultSpacing;
    struct Block {  // how the formation is repeated behind itself; worked out when first needed
        bool ready = false;
        float front = 0, back = 0;  // z of the formation's first and last rows
        float centreX = 0;
        float scale = 1;   // of the copies, about the centre and the front row
        float pitch = 0;   // between the formation and its first copy, and between copies
        float depth = 0;   // of one copy
    };
    Block m_Block;
    int32_t m_Extended = 0;
    bool m_WarnedExtended = false;
};
