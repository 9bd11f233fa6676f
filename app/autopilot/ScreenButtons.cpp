#include "ScreenButtons.h"

#include <vector>

#include "platform/core/Engine.h"
#include "platform/ui/Button.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/RectTransform.h"

namespace app {

std::optional<eng::Vector2> FindButtonCalling(eng::Engine& engine, std::string_view method) {
    std::vector<eng::Button*> buttons;
    engine.FindObjectsOfType(buttons);
    eng::EventSystem* events = eng::EventSystem::Find(engine);
    std::vector<eng::RaycastResult> hits;
    for (eng::Button* b : buttons) {
        if (!b->interactable || !b->isActiveAndEnabled()) continue;
        bool calls = false;
        for (const eng::ButtonCall& c : b->m_OnClick) calls = calls || c.m_MethodName == method;
        if (!calls) continue;
        const auto* rect = b->gameObject().GetComponent<eng::RectTransform>();
        if (!rect) continue;
        const eng::Vector2 centre = rect->ScreenRect().center();
        if (events) {
            // A person presses what is on top: the front target must lead to this button.
            hits.clear();
            events->RaycastAll(centre, hits);
            if (hits.empty() || eng::FindClickHandlerObject(hits.front().gameObject.Get()) != &b->gameObject())
                continue;
        }
        return centre;
    }
    return std::nullopt;
}

}  // namespace app
