#pragma once
// The heads-up display's labels: the coin count (kept current through the
// game manager's OnCoinUpdate) and the current and next level numbers (every
// "#" of the text the label came with replaced, when it is enabled and again
// before its first frame).
#include <cstdint>
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Handle.h"

namespace eng {
class Text;
}

// The Text on a label's own object, looked up once (a missing one is logged
// once), with the text it came with.
class LabelText {
public:
    eng::Text* Of(eng::Behaviour& owner);
    // The text it came with, every "#" replaced by `number`.
    void ShowNumberIn(eng::Behaviour& owner, int32_t number);

private:
    eng::Ref<eng::Text> m_Text;
    std::string m_Pattern;
    bool m_Looked = false;
};

class CoinsCount : public eng::Behaviour {
    SR_COMPONENT(CoinsCount, eng::Behaviour)
public:
    void OnCoinsUpdated(int32_t coins);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;

private:
    LabelText textMesh;
};

class CurrentLevelNumber : public eng::Behaviour {
    SR_COMPONENT(CurrentLevelNumber, eng::Behaviour)
protected:
    void OnEnable() override;
    void Start() override;

private:
    LabelText m_CurrentLevelText;
};

class NextLevelNumber : public eng::Behaviour {
    SR_COMPONENT(NextLevelNumber, eng::Behaviour)
protected:
    void OnEnable() override;
    void Start() override;

private:
    LabelText m_CurrentLevelText;
};

// Every "#" in `text` replaced by `number` in decimal.
std::string ReplaceHashWithNumber(const std::string& text, int32_t number);
