/*
 * Holds a picture that is either given as bytes or read from a file when its size or pixels are
 * first asked for. Each picture, whatever its source, is stored through SetPixels, which checks
 * the size and raises the version. When bytes are refused or a file cannot be read, one white
 * pixel stands in, so readers get a picture of at least 1x1.
 */
#include "Texture.h"

#include <algorithm>
#include <atomic>

#include <stb/stb_image.h>

#include "platform/core/Log.h"

namespace eng {
namespace {
// Starts at 1, so no texture gets id 0 at first; atomic, so textures made on different threads get
// different ids.
std::atomic<uint64_t> g_NextTextureId{1};
}

Texture::Texture() : m_Id(g_NextTextureId++) {}

Texture::Texture(std::string name, int32_t width, int32_t height, std::vector<uint8_t> rgba)
    : m_Id(g_NextTextureId++) {
    SetName(std::move(name));
    if (!SetPixels(width, height, std::move(rgba))) SetPixels(1, 1, {255, 255, 255, 255});
}

void Texture::EnsureLoaded() const {
    if (m_Loaded) return;
    auto* self = const_cast<Texture*>(this);
    self->m_Loaded = true;
    if (m_File.empty()) {
        self->SetPixels(1, 1, {255, 255, 255, 255});
        return;
    }
    // Load makes a second texture with its own id. Only its picture is copied, so this one keeps
    // its id while its version goes from 1 to 2.
    std::shared_ptr<Texture> t = Load(m_File);
    if (t)
        self->SetPixels(t->width(), t->height(), t->pixels());
    else
        self->SetPixels(1, 1, {255, 255, 255, 255});
}

int32_t Texture::width() const {
    EnsureLoaded();
    return m_Width;
}
int32_t Texture::height() const {
    EnsureLoaded();
    return m_Height;
}
const std::vector<uint8_t>& Texture::pixels() const {
    EnsureLoaded();
    return m_Pixels;
}

bool Texture::SetPixels(int32_t width, int32_t height, std::vector<uint8_t> rgba) {
    // Widened before multiplying: 30000 x 30000 x 4 is 3.6 billion, too much for int32_t. A
    // refusal leaves the old picture and version untouched.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        Log::Error("texture '" + name() + "': " + std::to_string(rgba.size()) + " bytes do not make a " +
                   std::to_string(width) + "x" + std::to_string(height) + " RGBA picture");
        return false;
    }
    m_Loaded = true;
    m_Width = width;
    m_Height = height;
    m_Pixels = std::move(rgba);
    ++m_Version;
    return true;
}

std::shared_ptr<Texture> Texture::Solid(std::string name, Color c, int32_t size) {
    // Clamped first, because converting an out-of-range float is undefined; adding 0.5 rounds, so
    // 0.5 gives 128 and 1 gives 255.
    auto to8 = [](float f) { return static_cast<uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    std::vector<uint8_t> px(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = to8(c.r);
        px[i + 1] = to8(c.g);
        px[i + 2] = to8(c.b);
        px[i + 3] = to8(c.a);
    }
    return std::make_shared<Texture>(std::move(name), size, size, std::move(px));
}

std::shared_ptr<Texture> Texture::Load(const std::string& path) {
    int w = 0, h = 0, channels = 0;
    // The final 4 makes stb return RGBA whatever the file holds; channels receives the file's own
    // count.
    stbi_uc* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!data) {
        Log::Error("texture file '" + path + "' cannot be read: " + (stbi_failure_reason() ? stbi_failure_reason() : "?"));
        return nullptr;
    }
    std::vector<uint8_t> px(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(data);
    auto t = std::make_shared<Texture>(path, w, h, std::move(px));
    t->SetPath(path);
    return t;
}

}  // namespace eng
