#include "modes/crowd/OffsetPool.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/Random.h"

namespace {
bool IsZero(const eng::Vector3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }
}  // namespace

void OffsetPool::Clear() {
    m_Items.clear();
    m_Formation.clear();
    m_Block.ready = false;
    m_Extended = 0;
    m_WarnedExtended = false;
}

void OffsetPool::Add(const eng::Vector3& offset) {
    if (IsZero(offset)) {
        eng::Log::Warning("CrowdController: an offset point at the zero vector is ignored (zero means no offset)");
        return;
    }
    m_Items.push_back(offset);
    m_Formation.push_back(offset);
    m_Block.ready = false;
}

void OffsetPool::SetMinSpacing(float spacing) {
    if (!(std::isfinite(spacing) && spacing > 0)) return;
    m_MinSpacing = spacing;
    m_Block.ready = false;
}

eng::Vector3 OffsetPool::Draw(const char* who) {
    if (m_Items.empty()) return Extend(who);
    const int32_t j = eng::Random::Range(0, static_cast<int32_t>(m_Items.size()));
    const eng::Vector3 v = m_Items[static_cast<size_t>(j)];
    // Erase keeps the order of the remaining points, so that a seeded run draws
    // the same sequence of offsets every time.
    m_Items.erase(m_Items.begin() + j);
    return v;
}

eng::Vector3 OffsetPool::Extend(const char* who) {
    if (!m_WarnedExtended) {
        // Once per formation: a crowd far larger than its offset points would
        // otherwise log one line per bot at every finger-up.
        eng::Log::Warning("CrowdController: all " + std::to_string(m_Formation.size()) +
                          " formation offsets are taken; " + (who ? who : "a bot") +
                          " and every further bot get offsets behind the formation");
        m_WarnedExtended = true;
    }
    if (m_Formation.size() < 2) {
        // No formation to repeat: rows of five behind the one point (or the
        // target point), a minimum spacing apart.
        constexpr int32_t kAcross = 5;
        const eng::Vector3 start = m_Formation.empty() ? eng::Vector3(0) : m_Formation.front();
        for (;;) {
            const int32_t k = m_Extended++;
            const eng::Vector3 v(start.x + static_cast<float>(k % kAcross - kAcross / 2) * m_MinSpacing, start.y,
                                 start.z - static_cast<float>(k / kAcross + 1) * m_MinSpacing);
            if (!IsZero(v)) return v;
        }
    }
    if (!m_Block.ready) {
        // The formation's block, repeated behind itself one pitch apart. A
        // formation packed tighter than the minimum spacing (on the ground) is
        // widened in its copies, so that made offsets never overlap.
        Block& k = m_Block;
        k.front = k.back = m_Formation.front().z;
        float left = m_Formation.front().x, right = left;
        float closest = -1;
        for (size_t i = 0; i < m_Formation.size(); ++i) {
            const eng::Vector3& p = m_Formation[i];
            k.front = std::max(k.front, p.z);
            k.back = std::min(k.back, p.z);
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            for (size_t j = i + 1; j < m_Formation.size(); ++j) {
                const float dx = p.x - m_Formation[j].x, dz = p.z - m_Formation[j].z;
                const float d = std::sqrt(dx * dx + dz * dz);
                if (d > 0 && (closest < 0 || d < closest)) closest = d;
            }
        }
        k.centreX = 0.5f * (left + right);
        k.scale = closest > 0 && closest < m_MinSpacing ? m_MinSpacing / closest : 1.0f;
        k.pitch = std::max(m_MinSpacing, closest * k.scale);
        k.depth = (k.front - k.back) * k.scale;
        k.ready = true;
    }
    const Block& k = m_Block;
    const int32_t n = static_cast<int32_t>(m_Formation.size());
    for (;;) {
        const int32_t made = m_Extended++;
        const eng::Vector3& p = m_Formation[static_cast<size_t>(made % n)];
        const float copy = static_cast<float>(made / n);
        const eng::Vector3 v(k.centreX + (p.x - k.centreX) * k.scale, p.y,
                             k.back - k.pitch - copy * (k.depth + k.pitch) - (k.front - p.z) * k.scale);
        // A formation lying wholly ahead of the target point can repeat onto
        // the zero vector, which would read as no offset: the next one is used.
        if (!IsZero(v)) return v;
    }
}

void OffsetPool::Return(const eng::Vector3& offset) {
    if (IsZero(offset)) return;
    m_Items.push_back(offset);
}
