// Fuzz target: arbitrary bytes through bimg::PngReader and, whenever it accepts them, through the
// stb decoder too. The reader's contract: every file it decodes, stb decodes with the same width,
// height, channel count and RGBA8 texels; the rows it tells its sink only grow and end at the
// height. A file it declines is not checked further (stb may or may not read it).
// The stb road's rule for palette files (bimg::fill_png_palette) is held too: stb decodes the
// copy exactly when it decodes the file; where no texel of the copy has the inserted colour, the
// two give the same texels; where the reader decoded the file the colour never appears, and
// where it refused an index beyond the palette the colour does appear.
//
// Pictures above 4 Mpix are skipped before any pixel memory is taken, to keep runs fast. Besides
// libFuzzer's byte mutations, the zlib stream is re-split into IDAT chunks at fuzzed positions
// and its Adler-32 cut, altered or followed by more bytes (png_mutations.h).

#include <bimg/png_reader.h>
#include <stb/stb_image.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "png_mutations.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct RowLog {
    std::uint32_t last = 0;
    std::uint32_t calls = 0;
    bool grew = true;
};

void record_rows(void* user, std::uint32_t rows) {
    RowLog& log = *static_cast<RowLog*>(user);
    log.grew = log.grew && (log.calls == 0 || rows > log.last);
    log.last = rows;
    ++log.calls;
}

// The palette fill against stb on the file itself. decoded: the reader gave texels; refused:
// it named an index beyond the palette.
void check_palette_fill(const std::uint8_t* data, std::size_t size, bool decoded, bool refused) {
    const bimg::PngPaletteFill fill = bimg::fill_png_palette(data, size);
    if (!fill.filled) {
        return;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    const int length = static_cast<int>(fill.file.size());
    if (stbi_info_from_memory(fill.file.data(), length, &width, &height, &channels) != 0 &&
        std::uint64_t(width) * std::uint64_t(height) > (std::uint64_t{1} << 22)) {
        return;
    }
    stbi_uc* copy = stbi_load_from_memory(fill.file.data(), length, &width, &height, &channels, 4);
    int file_width = 0;
    int file_height = 0;
    int file_channels = 0;
    stbi_uc* original = stbi_load_from_memory(data, static_cast<int>(size), &file_width,
                                              &file_height, &file_channels, 4);
    check((copy != nullptr) == (original != nullptr));
    if (copy != nullptr) {
        const std::size_t texels = std::size_t(width) * std::size_t(height);
        const bool used = bimg::uses_fill_colour(fill, copy, texels);
        check(!(decoded && used));
        check(!refused || used);
        check(width == file_width && height == file_height && channels == file_channels);
        check(used || std::memcmp(copy, original, texels * 4) == 0);
    }
    stbi_image_free(copy);
    stbi_image_free(original);
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
    return tarnwick::fuzz::mutate_png(data, size, max_size, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bimg::PngReader reader;
    if (!reader.start(data, size)) {
        check_palette_fill(data, size, false, false);
        return 0;
    }
    const std::uint64_t texels = std::uint64_t{reader.width()} * reader.height();
    check(texels > 0);
    if (texels > (std::uint64_t{1} << 22)) {
        return 0;
    }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(texels) * 4);
    RowLog log;
    bimg::PngRowSink sink;
    sink.rowsDone = record_rows;
    sink.userData = &log;
    bimg::PngDecodeFault fault = bimg::PngDecodeFault::None;
    const bool decoded = reader.decode(rgba.data(), &sink, &fault);
    check_palette_fill(data, size, decoded, fault == bimg::PngDecodeFault::PaletteIndex);
    if (!decoded) {
        return 0;
    }
    check(log.grew && log.calls > 0 && log.last == reader.height());

    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
    check(pixels != nullptr);
    check(static_cast<std::uint32_t>(width) == reader.width() &&
          static_cast<std::uint32_t>(height) == reader.height());
    check(channels == reader.channels());
    check(std::memcmp(pixels, rgba.data(), rgba.size()) == 0);
    stbi_image_free(pixels);
    return 0;
}
