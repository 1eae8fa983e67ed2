// How far each level of a chain drifts from level 0 on average, and how close it stays to it
// once blurred: for a generated sparse cut-out (512x512, 70 % of it at alpha 0) and any
// pictures given, per level, the largest difference of a premultiplied mean (alpha, and colour
// in linear light weighted by alpha) from level 0's, in 8-bit steps, and the PSNR of the level
// against the box chain after both are blurred by a 3x3 binomial kernel (premultiplied), for
// the Lanczos 3 chain, the box chain and Lanczos 3 straight from level 0 (every level, or the
// first three and the rest chained from the third).
//
//   mip_drift_bench [--srgb] [PICTURE...]
//   mip_drift_bench --write-cutout OUT.png        the sparse cut-out, for the compiler
//   mip_drift_bench [--srgb] --levels PICTURE LEVEL1.png...
//                                                 drift of decoded levels (scripts/mip_drift.sh)
#include <bimg/mips.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick_testing/metrics.h"
#include "tarnwick_testing/picture.h"
#include "tarnwick_testing/png_writer.h"

namespace {

using tarnwick::testkit::Bytes;
using tarnwick::testkit::Picture;

double to_linear(std::uint8_t c, bool srgb) {
    const double v = c / 255.0;
    if (!srgb) {
        return v;
    }
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Mean alpha and mean linear colour x alpha, all in [0, 1].
struct Means {
    double channel[4] = {};
};

Means premultiplied_means(const std::uint8_t* rgba, std::size_t texels, bool srgb) {
    Means m;
    for (std::size_t i = 0; i < texels; ++i) {
        const double a = rgba[i * 4 + 3] / 255.0;
        for (int c = 0; c < 3; ++c) {
            m.channel[c] += to_linear(rgba[i * 4 + c], srgb) * a;
        }
        m.channel[3] += a;
    }
    for (double& c : m.channel) {
        c /= static_cast<double>(texels);
    }
    return m;
}

// The premultiplied mean of m furthest from top's, signed, in 8-bit steps.
double largest_drift(const Means& m, const Means& top) {
    double drift = 0.0;
    for (int c = 0; c < 4; ++c) {
        const double d = (m.channel[c] - top.channel[c]) * 255.0;
        drift = std::fabs(d) > std::fabs(drift) ? d : drift;
    }
    return drift;
}

// Premultiplied (8-bit, in stored values) and blurred with 1-2-1 each way, edges repeated.
std::vector<double> blurred(const Bytes& rgba, std::uint32_t w, std::uint32_t h) {
    const Bytes pre = tarnwick::testkit::premultiplied(rgba);
    std::vector<double> out(pre.size(), 0.0);
    const int k[3] = {1, 2, 1};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) {
                double sum = 0.0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const std::int64_t sx = std::int64_t{x} + dx;
                        const std::int64_t sy = std::int64_t{y} + dy;
                        const std::int64_t cx = sx < 0 ? 0 : (sx >= w ? w - 1 : sx);
                        const std::int64_t cy = sy < 0 ? 0 : (sy >= h ? h - 1 : sy);
                        sum += k[dx + 1] * k[dy + 1] *
                               pre[(static_cast<std::size_t>(cy) * w + cx) * 4 + c];
                    }
                }
                out[(std::size_t{y} * w + x) * 4 + c] = sum / 16.0;
            }
        }
    }
    return out;
}

double blurred_psnr(const Bytes& reference, const Bytes& test, std::uint32_t w,
                    std::uint32_t h) {
    const std::vector<double> a = blurred(reference, w, h);
    const std::vector<double> b = blurred(test, w, h);
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    }
    const double mse = sum / static_cast<double>(a.size());
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Levels 1 to levels - 1 of picture, one Bytes each: the chain, or the first `from_top` levels
// straight from level 0 and the rest chained from the last of those.
std::vector<Bytes> chain_levels(const Picture& picture, const bimg::MipOptions& options,
                                std::uint32_t from_top) {
    const std::uint32_t levels = bimg::imageMipCount(picture.width, picture.height);
    std::vector<Bytes> result;
    Bytes chain(static_cast<std::size_t>(
        bimg::imageMipChainBytes(picture.width, picture.height, levels)));
    bimg::imageMipChain(picture.texels.data(), picture.width, picture.height, levels,
                        chain.data(), options, nullptr);
    std::size_t offset = 0;
    for (std::uint32_t level = 1; level < levels; ++level) {
        const std::uint32_t w = bimg::imageMipSide(picture.width, level);
        const std::uint32_t h = bimg::imageMipSide(picture.height, level);
        const std::size_t bytes = std::size_t{w} * h * 4;
        Bytes one(chain.begin() + static_cast<std::ptrdiff_t>(offset),
                  chain.begin() + static_cast<std::ptrdiff_t>(offset + bytes));
        if (level <= from_top) {
            bimg::imageResize(picture.texels.data(), picture.width, picture.height, one.data(), w,
                              h, options, nullptr);
        } else if (from_top != 0 && level == from_top + 1) {
            Picture above{bimg::imageMipSide(picture.width, from_top),
                          bimg::imageMipSide(picture.height, from_top), result.back()};
            std::vector<Bytes> rest = chain_levels(above, options, 0);
            result.insert(result.end(), rest.begin(), rest.end());
            break;
        }
        result.push_back(one);
        offset += bytes;
    }
    return result;
}

void report(const char* name, const Picture& picture, bool srgb) {
    const std::uint32_t levels = bimg::imageMipCount(picture.width, picture.height);
    bimg::MipOptions options;
    options.srgb = srgb;
    bimg::MipOptions box = options;
    box.filter = bimg::MipFilter::Box;
    const std::vector<Bytes> box_levels = chain_levels(picture, box, 0);
    struct Row {
        const char* name;
        std::vector<Bytes> levels;
    };
    const Row rows[] = {
        {"lanczos3 chain", chain_levels(picture, options, 0)},
        {"box chain", box_levels},
        {"lanczos3 from L0", chain_levels(picture, options, levels)},
        {"L1-3 from L0", chain_levels(picture, options, 3)},
    };
    const Means top = premultiplied_means(picture.texels.data(),
                                          std::size_t{picture.width} * picture.height, srgb);
    std::printf("%s (%ux%u, %s): drift in 8-bit steps / blurred PSNR against the box chain\n",
                name, picture.width, picture.height, srgb ? "srgb" : "linear");
    std::printf("  %-17s", "level");
    for (std::uint32_t level = 1; level < levels; ++level) {
        const std::uint32_t w = bimg::imageMipSide(picture.width, level);
        const std::uint32_t h = bimg::imageMipSide(picture.height, level);
        if (w < 8 || h < 8) {
            break;
        }
        std::printf("  %3ux%-3u        ", w, h);
    }
    std::printf("\n");
    for (const Row& row : rows) {
        std::printf("  %-17s", row.name);
        for (std::uint32_t level = 1; level < levels; ++level) {
            const std::uint32_t w = bimg::imageMipSide(picture.width, level);
            const std::uint32_t h = bimg::imageMipSide(picture.height, level);
            if (w < 8 || h < 8) {
                break;
            }
            const Bytes& texels = row.levels[level - 1];
            const double drift = largest_drift(
                premultiplied_means(texels.data(), std::size_t{w} * h, srgb), top);
            std::printf("  %+5.2f / %5.2f dB", drift,
                        blurred_psnr(box_levels[level - 1], texels, w, h));
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool srgb = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--srgb") == 0) {
        srgb = true;
        first = 2;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-cutout") == 0) {
        const Picture cutout = tarnwick::testkit::generate_picture(
            tarnwick::testkit::Generated::SparseCutout, 512, 512);
        tarnwick::testkit::PngBytes raw;
        for (std::uint32_t y = 0; y < cutout.height; ++y) {
            raw.push_back(0);  // no row filter
            const auto row = cutout.texels.begin() + std::ptrdiff_t{y} * cutout.width * 4;
            raw.insert(raw.end(), row, row + std::ptrdiff_t{cutout.width} * 4);
        }
        tarnwick::testkit::PngParts parts;
        parts.width = cutout.width;
        parts.height = cutout.height;
        parts.stream = tarnwick::testkit::zlib_stored(raw);
        const tarnwick::testkit::PngBytes png = tarnwick::testkit::write_png(parts);
        std::FILE* file = std::fopen(argv[2], "wb");
        const bool written = file != nullptr &&
                             std::fwrite(png.data(), 1, png.size(), file) == png.size();
        if (file == nullptr || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "%s: cannot write\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc > first + 1 && std::strcmp(argv[first], "--levels") == 0) {
        Picture top;
        std::string reason;
        if (!tarnwick::testkit::load_picture(argv[first + 1], top, &reason)) {
            std::fprintf(stderr, "%s: %s\n", argv[first + 1], reason.c_str());
            return 1;
        }
        const Means top_means = premultiplied_means(
            top.texels.data(), std::size_t{top.width} * top.height, srgb);
        for (int a = first + 2; a < argc; ++a) {
            Picture level;
            if (!tarnwick::testkit::load_picture(argv[a], level, &reason)) {
                std::fprintf(stderr, "%s: %s\n", argv[a], reason.c_str());
                return 1;
            }
            std::printf(" %+5.2f", largest_drift(premultiplied_means(
                                                     level.texels.data(),
                                                     std::size_t{level.width} * level.height, srgb),
                                                 top_means));
        }
        std::printf("\n");
        return 0;
    }
    report("sparse cut-out",
           tarnwick::testkit::generate_picture(tarnwick::testkit::Generated::SparseCutout, 512,
                                               512),
           srgb);
    for (int a = first; a < argc; ++a) {
        Picture picture;
        std::string reason;
        if (!tarnwick::testkit::load_picture(argv[a], picture, &reason)) {
            std::fprintf(stderr, "%s: %s\n", argv[a], reason.c_str());
            return 1;
        }
        report(argv[a], picture, srgb);
    }
    return 0;
}
