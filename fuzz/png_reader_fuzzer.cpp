// Fuzz target: arbitrary bytes through bimg::PngReader and, whenever it accepts them, through the
// stb decoder too. The reader's contract: every file it decodes, stb decodes with the same width,
// height, channel count and RGBA8 texels; the rows it tells its sink only grow and end at the
// height. A file it declines is not checked further (stb may or may not read it).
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

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
    return tarnwick::fuzz::mutate_png(data, size, max_size, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bimg::PngReader reader;
    if (!reader.start(data, size)) {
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
    if (!reader.decode(rgba.data(), &sink)) {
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
