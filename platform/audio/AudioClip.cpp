/*
 * Decodes WAV bytes into interleaved float samples, or generates them, and hands them out through
 * getters that read the file on demand. Load reads a whole file and passes it to FromWav, which
 * walks the chunks, converts the samples and builds the clip through the constructor that Create
 * and Tone also use. A default-built clip starts unloaded; the getters go through EnsureLoaded,
 * which moves the result of Load into mutable members, so even a const read may do file work the
 * first time.
 */
#include "AudioClip.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/core/Log.h"

namespace eng {

// A clip built here counts as loaded, so m_File is not read for it. Channel count and rate are
// raised to at least 1 because the getters divide by both.
AudioClip::AudioClip(std::string name, int32_t channels, int32_t frequency, std::vector<float> interleaved)
    : m_Loaded(true), m_Channels(std::max(1, channels)), m_Frequency(std::max(1, frequency)),
      m_Data(std::move(interleaved)) {
    // The name has to be set first, since the next line moves the string away.
    SetName(name);
    SetPath(std::move(name));
    // Drops a trailing partial frame, so the size stays a multiple of the channel count: 7 samples
    // in stereo become 6.
    m_Data.resize(m_Data.size() - m_Data.size() % static_cast<size_t>(m_Channels));
}

void AudioClip::EnsureLoaded() const {
    if (m_Loaded) return;
    // Set before the read, so a failed load is tried only once; the clip then stays empty and
    // later getters do not log the error again.
    m_Loaded = true;
    if (m_File.empty()) return;
    if (auto loaded = Load(m_File)) {
        m_Channels = loaded->m_Channels;
        m_Frequency = loaded->m_Frequency;
        m_Data = std::move(loaded->m_Data);
    }
}

int32_t AudioClip::samples() const {
    EnsureLoaded();
    return static_cast<int32_t>(m_Data.size() / static_cast<size_t>(m_Channels));
}
int32_t AudioClip::channels() const {
    EnsureLoaded();
    return m_Channels;
}
int32_t AudioClip::frequency() const {
    EnsureLoaded();
    return m_Frequency;
}
float AudioClip::length() const { return static_cast<float>(samples()) / static_cast<float>(frequency()); }
const std::vector<float>& AudioClip::data() const {
    EnsureLoaded();
    return m_Data;
}

namespace {
// The top byte is widened to unsigned before its shift, because 128 or more shifted by 24 does not
// fit a signed int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

std::shared_ptr<AudioClip> AudioClip::FromWav(const std::vector<uint8_t>& b, const std::string& source) {
    auto fail = [&](const std::string& what) {
        Log::Error("Audio clip " + source + ": " + what);
        return std::shared_ptr<AudioClip>();
    };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return fail("not a RIFF WAVE file");
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFmt = false;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    // The checks wait until the walk is over, so fmt and data may come in either order and other
    // chunks are stepped over.
    for (size_t pos = 12; pos + 8 <= b.size();) {
        const uint8_t* chunk = b.data() + pos;
        const uint32_t size = U32(chunk + 4);
        const size_t avail = b.size() - pos - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || avail < 16) return fail("the fmt chunk is too short");
            format = U16(chunk + 8);
            channels = U16(chunk + 10);
            rate = U32(chunk + 12);
            bits = U16(chunk + 22);
            if (format == 0xFFFE && size >= 40 && avail >= 40) format = U16(chunk + 32);  // extensible: sub-format
            haveFmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataSize = std::min<size_t>(size, avail);  // a truncated file keeps what it has
        }
        // Chunks are padded to an even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        pos += 8 + static_cast<size_t>(size) + (size & 1);
    }
    if (!haveFmt) return fail("no fmt chunk");
    if (!data) return fail("no data chunk");
    if (channels == 0) return fail("the channel count is 0");
    if (rate == 0) return fail("the sample rate is 0");
    const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == 3 && bits == 32;
    if (!pcm && !flt)
        return fail("unsupported sample format " + std::to_string(format) + " with " + std::to_string(bits) +
                    " bits");
    const size_t bytes = bits / 8;
    // Counts whole samples only: 7 bytes of 16-bit data give 3, so the loop stays inside the
    // chunk.
    const size_t count = dataSize / bytes;
    std::vector<float> out(count);
    size_t notNumbers = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* s = data + i * bytes;
        float v = 0;
        if (flt) {
            uint32_t u = U32(s);
            std::memcpy(&v, &u, 4);
            // A NaN or an infinity would make the whole mix (and the output's
            // limiter) NaN or silent; it plays as silence instead.
            if (!std::isfinite(v)) {
                v = 0;
                ++notNumbers;
            }
        } else if (bits == 8) {
            // 8-bit samples are unsigned with silence at 128: 0 gives -1 and 192 gives 0.5.
            v = (static_cast<float>(s[0]) - 128.0f) / 128.0f;
        } else if (bits == 16) {
            v = static_cast<float>(static_cast<int16_t>(U16(s))) / 32768.0f;
        } else if (bits == 24) {
            int32_t x = s[0] | (s[1] << 8) | (s[2] << 16);
            // Extends the sign by hand: 0xFFFFFF becomes 16777215 - 16777216 = -1.
            if (x & 0x800000) x -= 0x1000000;
            v = static_cast<float>(x) / 8388608.0f;
        } else {
            v = static_cast<float>(static_cast<int32_t>(U32(s))) / 2147483648.0f;
        }
        out[i] = v;
    }
    if (notNumbers)
        Log::Warning("Audio clip " + source + ": " + std::to_string(notNumbers) +
                     (notNumbers == 1 ? " sample is" : " samples are") + " not a number; played as silence");
    std::string name = source;
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    // Only the last extension goes: "sounds/door.open.wav" is named "door.open".
    if (auto dot = name.find_last_of('.'); dot != std::string::npos) name = name.substr(0, dot);
    auto clip = std::make_shared<AudioClip>(name, channels, static_cast<int32_t>(rate), std::move(out));
    // The constructor set the path to the short name; this puts the full source back.
    clip->SetPath(source);
    return clip;
}

std::shared_ptr<AudioClip> AudioClip::Load(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        Log::Error("Audio clip " + path + ": the file cannot be read");
        return nullptr;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return FromWav(bytes, path);
}

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int32_t lengthSamples, int32_t channels,
                                             int32_t frequency) {
    const int32_t ch = std::max(1, channels);
    std::vector<float> data(static_cast<size_t>(std::max(0, lengthSamples)) * static_cast<size_t>(ch), 0.0f);
    return std::make_shared<AudioClip>(std::move(name), ch, frequency, std::move(data));
}

std::shared_ptr<AudioClip> AudioClip::Tone(std::string name, float hertz, float seconds, float amplitude,
                                           int32_t frequency) {
    const int32_t rate = std::max(1, frequency);
    const size_t n = static_cast<size_t>(std::max(0.0f, seconds) * static_cast<float>(rate));
    // The cap at half the length keeps the two fades from overlapping. At 44100 a long tone fades
    // over 220 samples; a rate under 200 gives 0, hence the checks before the divisions below.
    const size_t fade = std::min(n / 2, static_cast<size_t>(rate / 200));  // 5 ms
    std::vector<float> data(n);
    for (size_t i = 0; i < n; ++i) {
        float env = 1;
        if (fade > 0 && i < fade) env = static_cast<float>(i) / static_cast<float>(fade);
        if (fade > 0 && n - 1 - i < fade) env = std::min(env, static_cast<float>(n - 1 - i) / static_cast<float>(fade));
        data[i] = amplitude * env *
                  std::sin(6.283185307f * hertz * static_cast<float>(i) / static_cast<float>(rate));
    }
    return std::make_shared<AudioClip>(std::move(name), 1, rate, std::move(data));
}

}  // namespace eng
