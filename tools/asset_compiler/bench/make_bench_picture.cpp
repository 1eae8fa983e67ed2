// Writes a large picture for the whole-tool benchmarks, as an uncompressed 32-bit TGA (top row
// first) that the tool reads: a source picture scaled up bilinearly to SIDE x SIDE (smooth, as a
// photo scaled up is), or with "tile" the source repeated (as much detail per texel as the
// source has, at every mip level).
//
//   make_bench_picture SOURCE SIDE OUT.tga [tile]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarnwick_testing/picture.h"

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "tile")) {
        std::fprintf(stderr, "usage: make_bench_picture SOURCE SIDE OUT.tga [tile]\n");
        return 2;
    }
    const bool tile = argc == 5;
    tarnwick::testkit::Picture source;
    std::string reason;
    if (!tarnwick::testkit::load_picture(argv[1], source, &reason)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], reason.c_str());
        return 1;
    }
    const long side = std::strtol(argv[2], nullptr, 10);
    if (side < 1 || side > 65535) {
        std::fprintf(stderr, "bad side %s\n", argv[2]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    // TGA header: no id, no palette, type 2 (true colour), 32 bits, 8 alpha bits, top-left origin.
    std::uint8_t header[18] = {0, 0, 2};
    header[12] = static_cast<std::uint8_t>(side & 0xFF);
    header[13] = static_cast<std::uint8_t>(side >> 8);
    header[14] = header[12];
    header[15] = header[13];
    header[16] = 32;
    header[17] = 0x28;
    bool ok = std::fwrite(header, 1, sizeof(header), out) == sizeof(header);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(side) * 4);
    const double sx = static_cast<double>(source.width - 1) / static_cast<double>(side > 1 ? side - 1 : 1);
    const double sy = static_cast<double>(source.height - 1) / static_cast<double>(side > 1 ? side - 1 : 1);
    for (long y = 0; y < side && ok; ++y) {
        const double fy = static_cast<double>(y) * sy;
        const auto y0 = static_cast<std::uint32_t>(fy);
        const std::uint32_t y1 = y0 + 1 < source.height ? y0 + 1 : y0;
        const double wy = fy - y0;
        for (long x = 0; x < side; ++x) {
            const double fx = static_cast<double>(x) * sx;
            const auto x0 = static_cast<std::uint32_t>(fx);
            const std::uint32_t x1 = x0 + 1 < source.width ? x0 + 1 : x0;
            const double wx = fx - x0;
            const auto at = [&](std::uint32_t px, std::uint32_t py, int c) {
                return static_cast<double>(
                    source.texels[(std::size_t{py} * source.width + px) * 4 + static_cast<std::size_t>(c)]);
            };
            std::uint8_t rgba[4];
            for (int c = 0; c < 4 && tile; ++c) {
                rgba[c] = source.texels[(std::size_t{static_cast<std::uint32_t>(y) % source.height} *
                                             source.width +
                                         static_cast<std::uint32_t>(x) % source.width) * 4 +
                                        static_cast<std::size_t>(c)];
            }
            for (int c = 0; c < 4 && !tile; ++c) {
                const double v = (at(x0, y0, c) * (1 - wx) + at(x1, y0, c) * wx) * (1 - wy) +
                                 (at(x0, y1, c) * (1 - wx) + at(x1, y1, c) * wx) * wy;
                rgba[c] = static_cast<std::uint8_t>(v + 0.5);
            }
            std::uint8_t* t = &row[static_cast<std::size_t>(x) * 4];
            t[0] = rgba[2];  // TGA stores B, G, R, A
            t[1] = rgba[1];
            t[2] = rgba[0];
            t[3] = rgba[3];
        }
        ok = std::fwrite(row.data(), 1, row.size(), out) == row.size();
    }
    ok = std::fclose(out) == 0 && ok;
    return ok ? 0 : 1;
}
