#include "modes/crowd/OffsetPool.h"

#include <string>

#include "platform/core/Log.h"
#include "platform/core/Random.h"

namespace {
bool IsZero(const eng::Vector3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }
}  // namespace

void OffsetPool::Add(const eng::Vector3& offset) {
    if (IsZero(offset)) {
        eng::Log::Warning("CrowdController: an offset point at the zero vector is ignored (zero means no offset)");
        return;
    }
    m_Items.push_back(offset);
    m_WarnedEmpty = false;
}

eng::Vector3 OffsetPool::Draw(const char* who) {
    if (m_Items.empty()) {
        // Once per shortage: a crowd far larger than its offset points would
        // otherwise log one line per bot at every finger-up.
        if (!m_WarnedEmpty)
            eng::Log::Warning(std::string("CrowdController: no formation offset left for ") + (who ? who : "a bot") +
                              "; it runs without one (and so does every further bot until offsets come back)");
        m_WarnedEmpty = true;
        return eng::Vector3(0);
    }
    const int32_t j = eng::Random::Range(0, static_cast<int32_t>(m_Items.size()));
    const eng::Vector3 v = m_Items[static_cast<size_t>(j)];
    // Erase keeps the order of the remaining points, so that a seeded run draws
    // the same sequence of offsets every time.
    m_Items.erase(m_Items.begin() + j);
    return v;
}

void OffsetPool::Return(const eng::Vector3& offset) {
    if (IsZero(offset)) return;
    m_Items.push_back(offset);
    m_WarnedEmpty = false;
}
