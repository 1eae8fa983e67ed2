// Figures of full mip chains through encode_texture_to_ktx, per picture and level:
// - the RGBA PSNR of each decoded level (BC7 by our decoder, ASTC 4x4 by astc-encoder's) against
//   the uncompressed level our own filter makes (imageMipChain with the same settings), and for
//   BC7 also of premultiplied colour and alpha (what a blend shows);
// - with --cutoff T: the share of texels of each decoded BC7 level that pass an alpha test at T,
//   with and without --alpha-cutoff, against level 0's.
//
//   texture_chain_bench [--srgb] [--cutoff T] PICTURE...
#include <bimg/mips.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick_testing/metrics.h"
#include "tarnwick_testing/payload_codecs.h"
#include "tarnwick_testing/picture.h"
#include "texture_encoder.h"

namespace {

using tarnwick::testkit::Bytes;
using tarnwick::testkit::Picture;
using namespace tarnwick::tools;

std::uint32_t word_at(const Bytes& file, std::size_t offset) {
    return std::uint32_t{file[offset]} | std::uint32_t{file[offset + 1]} << 8 |
           std::uint32_t{file[offset + 2]} << 16 | std::uint32_t{file[offset + 3]} << 24;
}

// Every level of the file, decoded to RGBA8.
std::vector<Bytes> decode_levels(const Bytes& file, CompressFormat format) {
    std::vector<Bytes> levels;
    const std::uint32_t width = word_at(file, 36);
    const std::uint32_t height = word_at(file, 40);
    const std::uint32_t count = word_at(file, 56);
    std::size_t offset = 64;
    for (std::uint32_t level = 0; level < count; ++level) {
        const std::uint32_t size = word_at(file, offset);
        const std::uint32_t w = bimg::imageMipSide(width, level);
        const std::uint32_t h = bimg::imageMipSide(height, level);
        const std::uint8_t* blocks = file.data() + offset + 4;
        levels.push_back(format == CompressFormat::BC7
                             ? tarnwick::testkit::decode_bc7_payload(blocks, w, h)
                             : tarnwick::testkit::decode_astc_payload(blocks, size, w, h));
        offset += 4 + size;
    }
    return levels;
}

// Levels 0 to count - 1 as our filter makes them, uncompressed.
std::vector<Bytes> filter_levels(const Picture& picture, const bimg::MipOptions& options) {
    const std::uint32_t count = bimg::imageMipCount(picture.width, picture.height);
    Bytes chain(
        static_cast<std::size_t>(bimg::imageMipChainBytes(picture.width, picture.height, count)));
    bimg::imageMipChain(picture.texels.data(), picture.width, picture.height, count, chain.data(),
                        options, nullptr);
    std::vector<Bytes> levels = {picture.texels};
    std::size_t offset = 0;
    for (std::uint32_t level = 1; level < count; ++level) {
        const std::size_t bytes = std::size_t{bimg::imageMipSide(picture.width, level)} *
                                  bimg::imageMipSide(picture.height, level) * 4;
        levels.emplace_back(chain.begin() + static_cast<std::ptrdiff_t>(offset),
                            chain.begin() + static_cast<std::ptrdiff_t>(offset + bytes));
        offset += bytes;
    }
    return levels;
}

double share(const Bytes& rgba, double cutoff) {
    const std::uint64_t texels = rgba.size() / 4;
    return 100.0 *
           static_cast<double>(bimg::imageAlphaCoverage(
               rgba.data(), static_cast<std::uint32_t>(texels), 1, cutoff)) /
           static_cast<double>(texels);
}

}  // namespace

int main(int argc, char** argv) {
    bool srgb = false;
    double cutoff = 0.0;
    int first = 1;
    while (first < argc && argv[first][0] == '-') {
        if (std::strcmp(argv[first], "--srgb") == 0) {
            srgb = true;
            ++first;
        } else if (std::strcmp(argv[first], "--cutoff") == 0 && first + 1 < argc) {
            cutoff = std::strtod(argv[first + 1], nullptr);
            first += 2;
        } else {
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: texture_chain_bench [--srgb] [--cutoff T] PICTURE...\n");
        return 2;
    }
    for (int a = first; a < argc; ++a) {
        Picture picture;
        std::string reason;
        if (!tarnwick::testkit::load_picture(argv[a], picture, &reason)) {
            std::fprintf(stderr, "%s: %s\n", argv[a], reason.c_str());
            return 1;
        }
        TextureSettings settings;
        settings.mip_levels = k_full_mip_chain;
        settings.srgb = srgb;
        bimg::MipOptions options;
        options.srgb = srgb;
        if (cutoff > 0.0) {
            settings.alpha_cutoff = cutoff;
            options.alphaCutoff = cutoff;
        }
        const std::vector<Bytes> reference = filter_levels(picture, options);
        std::printf("%s (%ux%u, %s%s)\n", argv[a], picture.width, picture.height,
                    srgb ? "srgb" : "linear", cutoff > 0.0 ? ", with --alpha-cutoff" : "");
        std::vector<Bytes> decoded[2];
        for (int f = 0; f < 2; ++f) {
            settings.format = f == 0 ? CompressFormat::BC7 : CompressFormat::ASTC4x4;
            Bytes file;
            if (!encode_texture_to_ktx(picture.texels.data(), picture.width, picture.height,
                                       settings, file)) {
                std::fprintf(stderr, "%s: encoding failed\n", argv[a]);
                return 1;
            }
            decoded[f] = decode_levels(file, settings.format);
        }
        std::printf("  level  size          BC7 RGBA PSNR  ASTC RGBA PSNR  BC7 premultiplied\n");
        for (std::size_t level = 0; level < reference.size(); ++level) {
            const double p[3] = {
                tarnwick::testkit::psnr_rgba(reference[level], decoded[0][level]),
                tarnwick::testkit::psnr_rgba(reference[level], decoded[1][level]),
                tarnwick::testkit::psnr_rgba(tarnwick::testkit::premultiplied(reference[level]),
                                             tarnwick::testkit::premultiplied(decoded[0][level]))};
            char size[32];
            std::snprintf(size, sizeof(size), "%ux%u",
                          bimg::imageMipSide(picture.width, static_cast<std::uint32_t>(level)),
                          bimg::imageMipSide(picture.height, static_cast<std::uint32_t>(level)));
            std::printf("  %5zu  %-12s", level, size);
            for (const double v : p) {
                if (std::isinf(v)) {
                    std::printf("  %11s   ", "exact");
                } else {
                    std::printf("  %11.2f dB", v);
                }
            }
            std::printf("\n");
        }
        if (cutoff > 0.0) {
            settings.format = CompressFormat::BC7;
            TextureSettings plain = settings;
            plain.alpha_cutoff = 0.0;
            Bytes file;
            encode_texture_to_ktx(picture.texels.data(), picture.width, picture.height, plain,
                                  file);
            const std::vector<Bytes> without = decode_levels(file, CompressFormat::BC7);
            std::printf("  share of texels with alpha >= %.2f, decoded BC7 (level 0: %.2f %%)\n",
                        cutoff, share(decoded[0][0], cutoff));
            std::printf("  level  size          without   with --alpha-cutoff\n");
            for (std::size_t level = 0; level < without.size(); ++level) {
                char size[32];
                std::snprintf(
                    size, sizeof(size), "%ux%u",
                    bimg::imageMipSide(picture.width, static_cast<std::uint32_t>(level)),
                    bimg::imageMipSide(picture.height, static_cast<std::uint32_t>(level)));
                std::printf("  %5zu  %-12s %7.2f %%  %7.2f %%\n", level, size,
                            share(without[level], cutoff), share(decoded[0][level], cutoff));
            }
        }
    }
    return 0;
}
