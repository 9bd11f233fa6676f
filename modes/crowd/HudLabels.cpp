#include "modes/crowd/HudLabels.h"

#include <string>

#include "modes/crowd/SGameController.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"
#include "platform/ui/Graphic.h"

std::string ReplaceHashWithNumber(const std::string& text, int32_t number) {
    const std::string n = std::to_string(number);
    std::string out;
    out.reserve(text.size() + n.size());
    for (char c : text) {
        if (c == '#')
            out += n;
        else
            out += c;
    }
    return out;
}

namespace {
int32_t LevelNumber() {
    SGameController* gm = SGameController::Existing();
    return gm ? gm->CurrentLevelNumber() : 1;
}
}  // namespace

eng::Text* LabelText::Of(eng::Behaviour& owner) {
    if (!m_Looked) {
        m_Looked = true;
        m_Text = owner.gameObject().GetComponent<eng::Text>();
        if (eng::Text* t = m_Text.Get())
            m_Pattern = t->text();
        else
            eng::Log::Error(std::string(owner.Type().name) + " on " + owner.gameObject().name() +
                            ": no Text on its object");
    }
    return m_Text.Get();
}

void LabelText::ShowNumberIn(eng::Behaviour& owner, int32_t number) {
    if (eng::Text* t = Of(owner)) t->SetText(ReplaceHashWithNumber(m_Pattern, number));
}

// The labels fill themselves when enabled as well as before their first
// frame: a result screen turned on late in a frame is drawn in that frame,
// before its labels' Start. On a scene load the game manager reads the level
// only after the batch's OnEnable, so Start fills them again from the text
// they came with.

void CoinsCount::OnEnable() {
    SGameController* gm = SGameController::Existing();
    if (!gm) return;
    gm->OnCoinUpdate.Add(eng::Bind<&CoinsCount::OnCoinsUpdated>(this));
    OnCoinsUpdated(gm->CoinCount());
}

void CoinsCount::OnDisable() {
    if (SGameController* gm = SGameController::Existing())
        gm->OnCoinUpdate.Remove(eng::Bind<&CoinsCount::OnCoinsUpdated>(this));
}

void CoinsCount::Start() {
    SGameController* gm = SGameController::Existing();
    OnCoinsUpdated(gm ? gm->CoinCount() : 0);
}

void CoinsCount::OnCoinsUpdated(int32_t coins) {
    if (eng::Text* t = textMesh.Of(*this)) t->SetText(std::to_string(coins));
}

void CurrentLevelNumber::OnEnable() { m_CurrentLevelText.ShowNumberIn(*this, LevelNumber()); }

void CurrentLevelNumber::Start() { m_CurrentLevelText.ShowNumberIn(*this, LevelNumber()); }

void NextLevelNumber::OnEnable() { m_CurrentLevelText.ShowNumberIn(*this, Velta::Tech::OneMore(LevelNumber())); }

void NextLevelNumber::Start() { m_CurrentLevelText.ShowNumberIn(*this, Velta::Tech::OneMore(LevelNumber())); }
