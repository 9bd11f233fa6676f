/*
 * Copies an engine's state into a DrawList in a fixed order: camera view and clear colour, mesh
 * and figure renderers, particle billboards, then UI items. Build makes the whole walk, skipping
 * the camera, particles or UI when their lookup gives null. Align splits the UI's combined
 * alignment, and TextureLibrary turns image names into raw pointers whose textures it keeps alive
 * through its own map.
 */
#include "FrameBuilder.h"

#include <algorithm>

#include "FigureRenderer.h"
#include "RenderSettings.h"
#include "RenderWorld.h"
#include "platform/camera/Camera.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/ui/EventSystem.h"

namespace eng {

// Replaces an entry of the same name, even one cached by Find, so pointers found earlier may then
// dangle.
void TextureLibrary::Register(std::string name, std::shared_ptr<Texture> t) { m_Textures[std::move(name)] = std::move(t); }

// Null means an empty name, a refused path or a failed load. The last two are cached as null
// entries, so a name is tried once; calling SetFolder later does not retry it.
const Texture* TextureLibrary::Find(std::string_view name) {
    if (name.empty()) return nullptr;
    auto it = m_Textures.find(name);
    if (it != m_Textures.end()) return it->second.get();
    std::shared_ptr<Texture> t;
    const std::filesystem::path relative{std::string(name)};
    // Whole path parts are compared: "a/../b.png" is refused although it would stay inside, while
    // "a..b.png" passes.
    const bool leaves = relative.is_absolute() || relative.has_root_path() ||
                        std::any_of(relative.begin(), relative.end(), [](const auto& part) { return part == ".."; });
    if (leaves)
        Log::Error("texture '" + std::string(name) + "' lies outside the assets folder; drawn without it");
    else
        t = Texture::Load((m_Folder.empty() ? relative : m_Folder / relative).string());  // logs when missing
    const Texture* raw = t.get();
    m_Textures.emplace(std::string(name), std::move(t));
    return raw;
}

namespace {

// Relies on the alignment values running row by row, three to a row: 5 gives column 2 and row 1.
void Align(TextAlignment a, TextAlign& h, TextVAlign& v) {
    const int32_t i = static_cast<int32_t>(a);
    h = static_cast<TextAlign>(i % 3);
    v = static_cast<TextVAlign>(i / 3);
}

}  // namespace

void FrameBuilder::Build(Engine& engine, int32_t width, int32_t height, DrawList& out) {
    const RenderSettings& settings = RenderSettings::Of(engine);
    CameraView view;
    Color background = settings.backgroundColor;
    // Camera::main works on the current engine; make sure it is this one.
    Camera* cam = Engine::Current() == &engine ? Camera::main() : nullptr;
    // The size test also prevents a division by zero in the aspect. Only this block marks the view
    // valid.
    if (cam && width > 0 && height > 0) {
        view.view = cam->ViewMatrix();
        const float aspect = static_cast<float>(width) / static_cast<float>(height);
        view.projection = cam->ProjectionMatrix(aspect);
        // Past the linear fog's end everything is the fog colour the frame is
        // cleared to, and a point that deep is at least that far from the
        // eye: nothing there needs drawing, so the view ends there. The huge
        // water plane and the far track are then neither culled in nor
        // shaded where they could not show.
        const float end = settings.fogEndDistance;
        // The fog's end must lie strictly between the clip planes, so the far plane only ever
        // moves nearer: with near 0.3, far 1000 and fog ending at 300 it becomes 300.
        if (settings.fog && settings.fogMode == FogMode::Linear && end > cam->nearClipPlane &&
            end < cam->farClipPlane)
            view.projection = glm::perspective(cam->fieldOfView * math::kDeg2Rad, aspect, cam->nearClipPlane, end);
        view.position = cam->transform().position();
        view.valid = true;
        background = cam->backgroundColor;
    }
    out.Begin(view, width, height);
    out.SetClearColor(settings.fog ? settings.fogColor : background);

    RenderWorld& world = RenderWorld::Of(engine);
    AddRenderers(world, out);
    for (FigureRenderer* f : world.figures()) f->AddTo(out);

    if (ParticleWorld* particles = ParticleWorld::Find(engine)) {
        // Cleared before refilling, so no system pointer from an earlier frame is followed; the
        // capacity stays.
        m_Systems.clear();
        particles->GetSystems(m_Systems);
        for (ParticleSystem* s : m_Systems) {
            for (const Particle& p : s->Particles()) {
                Billboard b;
                b.position = s->WorldPosition(p);
                b.size = p.size;
                b.color = p.color;
                out.AddBillboard(b);
            }
        }
    }

    if (EventSystem* ui = EventSystem::Find(engine)) {
        ui->CollectDrawList(m_Ui);
        for (const UiDrawItem& d : m_Ui) {
            UiItem item;
            item.kind = d.kind == UiDrawKind::Text    ? UiKind::Text
                        : d.kind == UiDrawKind::Image ? UiKind::Image
                                                      : UiKind::Rect;
            item.x = d.rect.x;
            item.y = d.rect.y;
            item.width = d.rect.width;
            item.height = d.rect.height;
            item.color = d.color;
            item.text = d.text;
            item.fontSize = d.fontSize;
            Align(d.alignment, item.align, item.valign);
            if (item.kind == UiKind::Image) {
                item.texture = m_Textures.Find(d.texture);
                // Decided after the lookup, so an item passed on as Image has a texture.
                if (!item.texture) item.kind = UiKind::Rect;
            }
            out.AddUi(item);
        }
    }
    // No path returns early, so Begin gets its Finish even without a camera.
    out.Finish();
}

}  // namespace eng
