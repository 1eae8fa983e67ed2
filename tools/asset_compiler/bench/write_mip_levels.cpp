// Writes every level of the default full chain of a picture (Lanczos 3, linear, clamped edges:
// what --mips full makes) as PREFIX<k>.png, level 0 the picture itself, in stored deflate
// blocks: inputs for timing each level alone against the chain (scripts/measure_chain_pipelining.sh).
//
//   write_mip_levels PICTURE PREFIX
#include <bimg/mips.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tarnwick_testing/picture.h"
#include "tarnwick_testing/png_writer.h"

namespace {

bool write_level(const std::string& path, const std::uint8_t* texels, std::uint32_t width,
                 std::uint32_t height) {
    tarnwick::testkit::PngBytes raw;
    raw.reserve((std::size_t{width} * 4 + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // no row filter
        const std::uint8_t* row = texels + std::size_t{y} * width * 4;
        raw.insert(raw.end(), row, row + std::size_t{width} * 4);
    }
    tarnwick::testkit::PngParts parts;
    parts.width = width;
    parts.height = height;
    parts.stream = tarnwick::testkit::zlib_stored(raw);
    const tarnwick::testkit::PngBytes png = tarnwick::testkit::write_png(parts);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_mip_levels PICTURE PREFIX\n");
        return 2;
    }
    tarnwick::testkit::Picture picture;
    std::string reason;
    if (!tarnwick::testkit::load_picture(argv[1], picture, &reason)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], reason.c_str());
        return 1;
    }
    const std::uint32_t levels = bimg::imageMipCount(picture.width, picture.height);
    std::vector<std::uint8_t> chain(static_cast<std::size_t>(
        bimg::imageMipChainBytes(picture.width, picture.height, levels)));
    if (!bimg::imageMipChain(picture.texels.data(), picture.width, picture.height, levels,
                             chain.data(), bimg::MipOptions{}, nullptr)) {
        std::fprintf(stderr, "%s: no chain\n", argv[1]);
        return 1;
    }
    std::size_t offset = 0;
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t w = bimg::imageMipSide(picture.width, level);
        const std::uint32_t h = bimg::imageMipSide(picture.height, level);
        const std::uint8_t* texels = level == 0 ? picture.texels.data() : chain.data() + offset;
        const std::string path = std::string(argv[2]) + std::to_string(level) + ".png";
        if (!write_level(path, texels, w, h)) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
        offset += level == 0 ? 0 : std::size_t{w} * h * 4;
    }
    std::printf("%u\n", levels);
    return 0;
}
