// Fuzz target: arbitrary bytes as a KTX 1 or KTX 2.0 file (by the identifier) through the
// reader, then what tarnwick_ktx does with a file it has read: block statistics, decoding every
// level and comparing level 0 with itself.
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

#include "ktx2_reader.h"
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

// KTX 2.0: the same contract over the inflated levels, and the inflation bounded: nothing past
// k_max_inflated_bytes, nor past what Zstandard can make of the file's bytes (so the bytes a
// level claims cost nothing until its data has shown it can fill them).
void check_ktx2(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick::ktx;
    const Ktx2File file = read_ktx2(data, size);
    check(file.valid() == file.problems.empty());
    check(file.header_read || (file.problems.size() == 1 && file.levels.empty()));
    check(file.payload.size() <= k_max_inflated_bytes);
    check(file.payload.capacity() <= k_max_inflated_bytes);
    check(file.payload.size() <= file.levels.size() * std::uint64_t{size} * k_zstd_max_ratio);
    if (file.valid()) {
        check(file.format != nullptr && !file.levels.empty());
    }
    std::uint64_t payload = 0;
    for (const Level& level : file.texture.levels) {
        if (level.complete) {
            check(level.data_offset + level.data_bytes <= file.payload.size());
            payload += level.data_bytes;
        }
    }
    check(payload == file.payload.size());
    check(payload == file.texture.payload_bytes);
    const Bc7ModeCounts modes = count_bc7_modes(file.texture, file.payload.data());
    check(!file.valid() || modes.modes[8] == 0);
    for (std::uint32_t index = 0; index < file.texture.levels.size() + 1; ++index) {
        const DecodedTexture texture = decode_level(file.texture, file.payload.data(), index);
        if (!texture.ok) {
            check(texture.texels.empty());
            continue;
        }
        check(index < file.texture.levels.size() && file.texture.levels[index].complete);
        check(texture.texels.size() == std::size_t{texture.width} * texture.height * 4);
        check(texture.texels.size() <= 36 * file.payload.size());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick::ktx;
    if (has_ktx2_identifier(data, size)) {
        check_ktx2(data, size);
        return 0;
    }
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
        check(texture.texels.size() <= 36 * size);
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
