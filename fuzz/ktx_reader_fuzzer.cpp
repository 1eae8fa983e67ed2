// Fuzz target: arbitrary bytes as a KTX 1 file through the reader, then what tarnwick_ktx does
// with a file it has read: block statistics, decoding every level and comparing level 0 with
// itself.
//
// Beyond memory safety it checks the reader's contract: a file is valid exactly when it has no
// problem; every level it calls complete lies inside the file; a file whose header could not be
// read has one problem and no levels; a valid BC7 file has no reserved block; decoding succeeds
// only for a complete level that the file holds and yields that level's width x height texels,
// at most 4 bytes per byte of the file (no allocation beyond what the file pays for); a picture
// compared with itself is exact.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ktx_reader.h"
#include "picture_metrics.h"
#include "texture_decode.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick::ktx;
    const KtxFile file = read_ktx(data, size);
    check(file.valid() == file.problems.empty());
    check(file.header_read || file.levels.empty());
    check(file.levels.size() <= k_max_levels);
    std::uint64_t payload = 0;
    for (const Level& level : file.levels) {
        check(level.data_offset <= size);
        if (level.complete) {
            check(level.data_bytes <= size - level.data_offset);
            payload += level.data_bytes;
        }
    }
    check(payload == file.payload_bytes);
    if (file.valid()) {
        check(file.header_read && !file.levels.empty());
    }
    if (!file.header_read) {
        // A header that cannot be read is one problem, and nothing past it is looked at.
        check(file.problems.size() == 1);
        const Rule rule = file.problems[0].rule;
        check(rule == Rule::Identifier || rule == Rule::Endianness || rule == Rule::Truncated);
    }

    const Bc7ModeCounts modes = count_bc7_modes(file, data);
    std::uint64_t counted = 0;
    for (const std::uint64_t count : modes.modes) {
        counted += count;
    }
    check(counted <= size / 16);
    check(!file.valid() || modes.modes[8] == 0);  // a reserved BC7 block is a problem
    check(count_astc_void_extent(file, data) <= size / 16);

    // Every level the file holds decodes within the bounds of the file, or is refused.
    for (std::uint32_t index = 0; index < file.levels.size() + 1; ++index) {
        const DecodedTexture texture = decode_level(file, data, index);
        if (!texture.ok) {
            check(texture.texels.empty());
            continue;
        }
        check(index < file.levels.size() && file.levels[index].complete);
        check(texture.width == file.levels[index].width &&
              texture.height == file.levels[index].height);
        check(texture.texels.size() == std::size_t{texture.width} * texture.height * 4);
        check(texture.texels.size() <= 4 * size);
        // Keep runs short: the metrics are linear in the texels, and large pictures add nothing.
        if (index == 0 && texture.texels.size() <= (std::size_t{1} << 16)) {
            const Comparison same = compare_pictures(texture.texels.data(), texture.texels.data(),
                                                     texture.width, texture.height);
            check(std::isinf(psnr(same, 0, 4)) && same.largest_error == 0);
            check(same.ssim_rgb == 1.0 && same.ssim_alpha == 1.0);
        }
    }
    return 0;
}
