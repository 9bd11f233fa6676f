#pragma once
// The heads-up display's labels: the coin count (kept current through the
// game manager's OnCoinUpdate) and the current and next level numbers (every
// "#" of the label's text replaced once, before the first frame).
#include <cstdint>

#include "platform/core/Behaviour.h"
#include "platform/core/Handle.h"

namespace eng {
class Text;
}

class CoinsCount : public eng::Behaviour {
    SR_COMPONENT(CoinsCount, eng::Behaviour)
public:
    void OnCoinsUpdated(int32_t coins);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;

private:
    eng::Ref<eng::Text> textMesh;
};

class CurrentLevelNumber : public eng::Behaviour {
    SR_COMPONENT(CurrentLevelNumber, eng::Behaviour)
protected:
    void Start() override;

private:
    eng::Ref<eng::Text> m_CurrentLevelText;
};

class NextLevelNumber : public eng::Behaviour {
    SR_COMPONENT(NextLevelNumber, eng::Behaviour)
protected:
    void Start() override;

private:
    eng::Ref<eng::Text> m_CurrentLevelText;
};

// Every "#" in `text` replaced by `number` in decimal.
std::string ReplaceHashWithNumber(const std::string& text, int32_t number);
