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
eng::Text* FindLabel(eng::Behaviour& b) {
    eng::Text* t = b.gameObject().GetComponent<eng::Text>();
    if (!t) eng::Log::Error(std::string(b.Type().name) + " on " + b.gameObject().name() + ": no Text on its object");
    return t;
}
}  // namespace

void CoinsCount::OnEnable() {
    if (SGameController* gm = SGameController::Existing()) gm->OnCoinUpdate.Add(eng::Bind<&CoinsCount::OnCoinsUpdated>(this));
}

void CoinsCount::OnDisable() {
    if (SGameController* gm = SGameController::Existing())
        gm->OnCoinUpdate.Remove(eng::Bind<&CoinsCount::OnCoinsUpdated>(this));
}

void CoinsCount::Start() {
    textMesh = FindLabel(*this);
    SGameController* gm = SGameController::Existing();
    OnCoinsUpdated(gm ? gm->CoinCount() : 0);
}

void CoinsCount::OnCoinsUpdated(int32_t coins) {
    if (eng::Text* t = textMesh.Get()) t->SetText(std::to_string(coins));
}

void CurrentLevelNumber::Start() {
    m_CurrentLevelText = FindLabel(*this);
    SGameController* gm = SGameController::Existing();
    if (eng::Text* t = m_CurrentLevelText.Get()) t->SetText(ReplaceHashWithNumber(t->text(), gm ? gm->CurrentLevelNumber() : 1));
}

void NextLevelNumber::Start() {
    m_CurrentLevelText = FindLabel(*this);
    SGameController* gm = SGameController::Existing();
    if (eng::Text* t = m_CurrentLevelText.Get())
        t->SetText(ReplaceHashWithNumber(t->text(), Velta::Tech::OneMore(gm ? gm->CurrentLevelNumber() : 1)));
}
