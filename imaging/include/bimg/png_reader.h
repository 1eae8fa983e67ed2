#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bimg {

// Told the number of complete RGBA rows so far, never decreasing, the last call with the height.
// Called on the decoding thread; must be cheap and must not call back into the reader.
struct PngRowSink {
    void (*rowsDone)(void* userData, std::uint32_t rowsDone) = nullptr;
    void* userData = nullptr;
};

// Why PngReader::decode gave no picture.
enum class PngDecodeFault : std::uint8_t {
    None = 0,      // decoded
    Declined = 1,  // a fault, or anything stb might decode otherwise: decode the file with stb
    // A palette index beyond the palette. stb takes such a file, but gives those texels
    // whatever its palette buffer held (different bytes from run to run): refuse the file.
    PaletteIndex = 2,
};

// A fast reader for the PNG files textures nearly always are (not interlaced, 8 bits a sample:
// grey / grey+alpha / RGB / RGBA / palette; 1, 2 or 4 bits: grey / palette; with or without
// tRNS). For every file it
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
    // reader is not sure stb decodes the same way (the zlib stream's Adler-32 included); rgba
    // is then undefined and fault (may be null) says what the caller does: Declined, decode
    // the whole file with stb; PaletteIndex, refuse it. Only valid after start() returned
    // true. Thread-safe to call from any one thread; the data must stay valid until it returns.
    bool decode(std::uint8_t* rgba, const PngRowSink* sink, PngDecodeFault* fault = nullptr) const;

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint8_t m_colour_type = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    std::uint8_t m_depth = 8;        // bits a sample: 8, or 1, 2 or 4 for grey and palette
    bool m_has_key = false;          // tRNS on grey or RGB: one colour is transparent
    std::uint8_t m_key[3] = {0, 0, 0};
    bool m_palette_alpha = false;  // tRNS on a palette
    std::uint32_t m_palette_size = 0;
    std::uint8_t m_palette[256 * 4] = {};  // RGBA, alpha from tRNS or 255
    std::size_t m_first_idat = 0;          // offset of the first IDAT chunk's length field
    std::size_t m_idat_chunks = 0;         // consecutive IDAT chunks from there
};

}  // namespace bimg

namespace bimg {

// A palette PNG prepared for stb so that its texels are the same bytes every run. stb fills
// its palette from the file's PLTE chunks (each sets entries 0 to its length - 1) and gives an
// index no chunk set whatever its palette buffer held before. Inserting, right after IHDR, a
// PLTE of 256 entries of one colour that no entry of the file has defines every entry: the
// file's own PLTE and tRNS chunks then act as before, so the copy decodes to the file's
// texels, except that an index beyond the file's palette gives that colour.
struct PngPaletteFill {
    bool filled = false;                 // false: decode the file as it is (see fill_png_palette)
    std::vector<std::uint8_t> file;      // when filled: the copy to decode instead
    std::uint8_t colour[3] = {0, 0, 0};  // the inserted entries' red, green and blue
};

// The copy for a palette PNG whose PLTE chunks leave entries its bit depth can index. Not
// filled for any other file: not a palette PNG, every index reachable is set, or one stb
// refuses as it stands, whose outcome the insert would change (no PLTE before the image data,
// tRNS before the first PLTE, chunks cut short before the image data). Never fails; the copy
// is the file's size and 780 bytes.
PngPaletteFill fill_png_palette(const std::uint8_t* data, std::size_t size);

// True when a texel of rgba (texels RGBA8 texels decoded from fill.file) has the inserted
// colour, that is, an index beyond the file's palette.
bool uses_fill_colour(const PngPaletteFill& fill, const std::uint8_t* rgba, std::size_t texels);

}  // namespace bimg
