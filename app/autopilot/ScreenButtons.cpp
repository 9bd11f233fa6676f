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
        const eng::Rect area = rect->ScreenRect();
        if (!events) return area.center();
        // A person presses what is on top: the front target there must lead to
        // this button. The middle first, then the rest of the button (another
        // element may cover part of it).
        for (const eng::Vector2 at : {eng::Vector2{0.5f, 0.5f}, {0.5f, 0.3f}, {0.5f, 0.7f}, {0.3f, 0.5f}, {0.7f, 0.5f},
                                      {0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}}) {
            const eng::Vector2 p{area.x + area.width * at.x, area.y + area.height * at.y};
            hits.clear();
            events->RaycastAll(p, hits);
            if (!hits.empty() && eng::FindClickHandlerObject(hits.front().gameObject.Get()) == &b->gameObject())
                return p;
        }
    }
    return std::nullopt;
}

}  // namespace app
