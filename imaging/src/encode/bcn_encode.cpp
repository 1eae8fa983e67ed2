#include "encode/bcn_encode.h"

#include <bcn/bcn.h>

#include <vector>

#include "encode/block_row_queue.h"
#include "mips/mip_coverage.h"
#include "mips/normal_vector.h"

namespace bimg::detail {
namespace {

namespace bcn = tarnwick::bcn;

constexpr double k_default_bc1_cutoff = 0.5;  // alpha 128 and above stays opaque

bcn::BlockFormat block_format(TextureFormat::Enum format) {
    switch (format) {
        case TextureFormat::BC3:
            return bcn::BlockFormat::BC3;
        case TextureFormat::BC4:
            return bcn::BlockFormat::BC4;
        case TextureFormat::BC5:
            return bcn::BlockFormat::BC5;
        default:
            break;
    }
    return bcn::BlockFormat::BC1;
}

bcn::Effort effort(Quality::Enum quality) {
    switch (quality) {
        case Quality::Fastest:
            return bcn::Effort::Fastest;
        case Quality::Highest:
            return bcn::Effort::Highest;
        case Quality::Default:
            break;
    }
    return bcn::Effort::Default;
}

// What every block row of one encode shares.
struct BcnWork {
    bcn::BlockFormat format;
    bcn::BlockOptions block_options;
    bool normal_map;  // BC5: store x and y of the renormalised vector
};

// x, y, z of a texel from [0, 255] to [-1, 1] (the mip filter's mapping), renormalised and
// stored back in the texel's R, G and B; alpha stays.
void renormalise(std::uint8_t* texel) {
    const std::uint32_t v[3] = {texel[0] * 257u, texel[1] * 257u, texel[2] * 257u};
    store_normal(v, texel);
}

// Encodes block row `row` of span. A normal map's rows are renormalised into `scratch` first
// (the band of at most 4 texel rows is a picture of its own whose blocks are those of the whole
// picture: only the last band meets the bottom edge).
bool encode_block_row(const void* user, const LevelSpan& span, std::uint32_t row,
                      std::vector<std::uint8_t>& scratch) {
    const BcnWork& work = *static_cast<const BcnWork*>(user);
    if (!work.normal_map) {
        return bcn::encode_block_rows(work.format, work.block_options, span.src, span.width,
                                      span.height, row, 1, span.dst, span.dst_size);
    }
    const std::uint32_t first = row * 4;
    const std::uint32_t rows = span.height - first < 4 ? span.height - first : 4;
    const std::size_t row_bytes = std::size_t{span.width} * 4;
    scratch.assign(span.src + first * row_bytes, span.src + (first + rows) * row_bytes);
    for (std::size_t i = 0; i < scratch.size(); i += 4) {
        renormalise(&scratch[i]);
    }
    const std::size_t row_blocks_bytes =
        std::size_t{(span.width + 3) / 4} * bcn::block_bytes(work.format);
    const std::size_t offset = row_blocks_bytes * row;
    if (offset + row_blocks_bytes > span.dst_size) {
        return false;
    }
    return bcn::encode_block_rows(work.format, work.block_options, scratch.data(), span.width, rows,
                                  0, 1, span.dst + offset, row_blocks_bytes);
}

}  // namespace

bool bcn_encode_levels(const LevelSpan* levels, std::uint32_t count, TextureFormat::Enum format,
                       Quality::Enum quality, const EncodeTexels& texels,
                       const EncodeOptions& options) {
    BcnWork work{};
    work.format = block_format(format);
    work.block_options.effort = effort(quality);
    if (format == TextureFormat::BC1 && texels.bc1Alpha == Bc1Alpha::PunchThrough) {
        const double cutoff = texels.alphaCutoff > 0.0 && texels.alphaCutoff < 1.0
                                  ? texels.alphaCutoff
                                  : k_default_bc1_cutoff;
        // The same cut as the mip levels' alpha test: alpha / 255 >= cutoff stays opaque.
        work.block_options.punch_through_below =
            static_cast<std::uint8_t>(alpha_test_threshold(cutoff));
    } else if (format == TextureFormat::BC1) {
        // RGB_S3TC_DXT1 reads a three-colour block's fourth entry as opaque black.
        work.block_options.opaque_black = true;
    }
    work.normal_map = format == TextureFormat::BC5 && texels.normalMap;
    return encode_block_row_queue(levels, count, options, &encode_block_row, &work);
}

}  // namespace bimg::detail
