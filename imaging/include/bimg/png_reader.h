#pragma once
#include <cstddef>
#include <cstdint>

namespace bimg {

// Told the number of complete RGBA rows so far, never decreasing, the last call with the height.
// Called on the decoding thread; must be cheap and must not call back into the reader.
struct PngRowSink {
    void (*rowsDone)(void* userData, std::uint32_t rowsDone) = nullptr;
    void* userData = nullptr;
};

// A fast reader for the PNG files textures nearly always are (8 bits a sample, not interlaced,
// grey / grey+alpha / RGB / RGBA / 8-bit palette, with or without tRNS). For every file it
// accepts, it gives exactly the width, height, channel count and RGBA8 texels that
// stbi_load_from_memory(data, size, &w, &h, &channels, 4) gives. Anything else it declines,
// and the caller decodes the file with stb.
class PngReader {
public:
    // Reads the signature and the chunks up to the first IDAT. False: not a file this reader
    // takes (not PNG, another depth, interlaced, anything unusual); nothing was allocated.
    bool start(const std::uint8_t* data, std::size_t size);
    std::uint32_t width() const;
    std::uint32_t height() const;
    int channels() const;  // the count stbi_load_from_memory reports for this file
    // Decodes every row, top first, into rgba (width * 4 bytes a row, no gap, height rows),
    // telling sink (may be null) as rows complete. False on any fault or anything this
    // reader is not sure stb decodes the same way; rgba is then undefined and the caller falls
    // back to stb for the whole file. Only valid after start() returned true. Thread-safe to
    // call from any one thread; the data must stay valid until it returns.
    bool decode(std::uint8_t* rgba, const PngRowSink* sink) const;
private:
    // The stand-in's members (the file and its header's numbers).
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    int m_channels = 0;
};

}  // namespace bimg
