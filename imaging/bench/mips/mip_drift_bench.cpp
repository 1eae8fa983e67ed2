// How far each level of a chain drifts from level 0 on average, and how close it stays to it
// once blurred: for a generated sparse cut-out (512x512, 70 % of it at alpha 0) and any
// pictures given, per level, the largest difference of a premultiplied mean (alpha, and colour
// in linear light weighted by alpha) from level 0's, in 8-bit steps, and the PSNR of the level
// against the box chain after both are blurred by a 3x3 binomial kernel (premultiplied), for
// the Lanczos 3 chain, the box chain and Lanczos 3 straight from level 0.
//
//   mip_drift_bench [--srgb] [PICTURE...]
#include <bimg/mips.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick_testing/metrics.h"
#include "tarnwick_testing/picture.h"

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

// Levels 1 to levels - 1 of picture, one Bytes each.
std::vector<Bytes> chain_levels(const Picture& picture, const bimg::MipOptions& options,
                                bool from_top) {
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
        if (from_top) {
            bimg::imageResize(picture.texels.data(), picture.width, picture.height, one.data(), w,
                              h, options, nullptr);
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
    const std::vector<Bytes> box_levels = chain_levels(picture, box, false);
    struct Row {
        const char* name;
        std::vector<Bytes> levels;
    };
    const Row rows[] = {
        {"lanczos3 chain", chain_levels(picture, options, false)},
        {"box chain", box_levels},
        {"lanczos3 from L0", chain_levels(picture, options, true)},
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
            const Means m = premultiplied_means(texels.data(), std::size_t{w} * h, srgb);
            double drift = 0.0;
            for (int c = 0; c < 4; ++c) {
                const double d = (m.channel[c] - top.channel[c]) * 255.0;
                drift = std::fabs(d) > std::fabs(drift) ? d : drift;
            }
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
