#pragma once
// An RGBA8 picture in memory, rows from the top. Shared by the materials and
// UI images that use it; the GPU copy follows `version()`.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Asset.h"
#include "platform/core/Math.h"

namespace eng {

class Texture : public Asset {
    SR_ASSET(Texture, Asset)
public:
    Texture();
    Texture(std::string name, int32_t width, int32_t height, std::vector<uint8_t> rgba);
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    uint64_t id() const { return m_Id; }
    uint32_t version() const { return m_Version; }
    // A texture made by content with only m_File set reads the file on first use;
    // a file that cannot be read leaves a 1x1 white picture (after an error).
    int32_t width() const;
    int32_t height() const;
    const std::vector<uint8_t>& pixels() const;
    // Replaces the picture; a size that does not match the pixel count is refused with an error.
    bool SetPixels(int32_t width, int32_t height, std::vector<uint8_t> rgba);

    // One colour, for tests and placeholders.
    static std::shared_ptr<Texture> Solid(std::string name, Color c, int32_t size = 4);
    // Reads a PNG (or any format stb_image reads); null after an error naming the file.
    static std::shared_ptr<Texture> Load(const std::string& path);

    std::string m_File;  // content: picture file, relative to the working directory
    void VisitFields(FieldVisitor& v) override { v("m_File", m_File); }

private:
    void EnsureLoaded() const;
    uint64_t m_Id;
    uint32_t m_Version = 1;
    bool m_Loaded = false;
    int32_t m_Width = 0, m_Height = 0;
    std::vector<uint8_t> m_Pixels;
};

}  // namespace eng
