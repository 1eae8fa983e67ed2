// Mip filter comparison on real pictures: for each filter, every level of the chain (each level
// made from the one above) against a reference of that level made directly from level 0 with a
// wide Lanczos (radius 8), as PSNR of premultiplied colour and alpha (what a blend shows); the
// ringing of level 1 (how far its texels reach outside the range of the 4x4 source texels around
// them, mean over texels and channels, in 8-bit steps, premultiplied); and the time of the whole
// chain on one worker. With --time RUNS, only the chain's time per filter: the best of RUNS
// runs, as wall time and as the process's CPU time (which a shared machine disturbs less).
//
//   mip_bench [--srgb] [--time RUNS] PICTURE...
#include <bimg/mips.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tarnwick_testing/metrics.h"
#include "tarnwick_testing/picture.h"

namespace {

using tarnwick::testkit::Bytes;
using tarnwick::testkit::Picture;

struct FilterRow {
    const char* name;
    bimg::MipFilter::Enum filter;
};

const FilterRow k_filters[] = {
    {"box", bimg::MipFilter::Box},
    {"lanczos2", bimg::MipFilter::Lanczos2},
    {"lanczos3", bimg::MipFilter::Lanczos3},
    {"kaiser", bimg::MipFilter::Kaiser},
};

double ringing(const Picture& top, const Bytes& level, std::uint32_t w, std::uint32_t h) {
    double sum = 0.0;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                int lo = 255;
                int hi = 0;
                for (std::int64_t sy = 2 * std::int64_t{y} - 1; sy <= 2 * std::int64_t{y} + 2;
                     ++sy) {
                    for (std::int64_t sx = 2 * std::int64_t{x} - 1; sx <= 2 * std::int64_t{x} + 2;
                         ++sx) {
                        const std::int64_t cx = sx < 0 ? 0 : (sx >= top.width ? top.width - 1 : sx);
                        const std::int64_t cy =
                            sy < 0 ? 0 : (sy >= top.height ? top.height - 1 : sy);
                        const std::size_t at = (static_cast<std::size_t>(cy) * top.width + cx) * 4;
                        const int v = (top.texels[at + c] * top.texels[at + 3] + 127) / 255;
                        lo = v < lo ? v : lo;
                        hi = v > hi ? v : hi;
                    }
                }
                const std::size_t at = (std::size_t{y} * w + x) * 4;
                const int v = (level[at + c] * level[at + 3] + 127) / 255;
                sum += v > hi ? v - hi : (v < lo ? lo - v : 0);
            }
        }
    }
    return sum / (3.0 * w * h);
}

// CPU time of the process so far.
double process_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The best wall and CPU time of `runs` chains of picture with every filter.
void print_times(const Picture& picture, bool srgb, int runs) {
    const std::uint32_t levels = bimg::imageMipCount(picture.width, picture.height);
    Bytes chain(
        static_cast<std::size_t>(bimg::imageMipChainBytes(picture.width, picture.height, levels)));
    std::printf("  %-9s  %9s  %9s  (best of %d)\n", "filter", "wall", "CPU", runs);
    for (const FilterRow& row : k_filters) {
        bimg::MipOptions options;
        options.filter = row.filter;
        options.srgb = srgb;
        options.numWorkers = 1;
        double best_wall = 1e30;
        double best_cpu = 1e30;
        for (int run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const double cpu_start = process_seconds();
            bimg::imageMipChain(picture.texels.data(), picture.width, picture.height, levels,
                                chain.data(), options, nullptr);
            const double cpu = process_seconds() - cpu_start;
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best_wall = wall < best_wall ? wall : best_wall;
            best_cpu = cpu < best_cpu ? cpu : best_cpu;
        }
        std::printf("  %-9s  %7.1f ms  %7.1f ms\n", row.name, best_wall * 1e3, best_cpu * 1e3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool srgb = false;
    int first = 1;
    int time_runs = 0;
    if (argc > first && std::strcmp(argv[first], "--srgb") == 0) {
        srgb = true;
        ++first;
    }
    bool timed = false;
    if (argc > first + 1 && std::strcmp(argv[first], "--time") == 0) {
        timed = true;
        time_runs = std::atoi(argv[first + 1]);
        first += 2;
    }
    if (argc <= first || (timed && time_runs <= 0)) {
        std::fprintf(stderr, "usage: mip_bench [--srgb] [--time RUNS] PICTURE...\n");
        return 2;
    }
    for (int a = first; a < argc; ++a) {
        Picture picture;
        std::string reason;
        if (!tarnwick::testkit::load_picture(argv[a], picture, &reason)) {
            std::fprintf(stderr, "%s: %s\n", argv[a], reason.c_str());
            return 1;
        }
        const std::uint32_t levels = bimg::imageMipCount(picture.width, picture.height);
        const std::uint32_t shown = levels - 1 < 4 ? levels - 1 : 4;
        std::printf("%s (%ux%u, %s)\n", argv[a], picture.width, picture.height,
                    srgb ? "srgb" : "linear");
        if (time_runs > 0) {
            print_times(picture, srgb, time_runs);
            continue;
        }
        std::printf("  %-9s", "filter");
        for (std::uint32_t level = 1; level <= shown; ++level) {
            std::printf("  level %u PSNR", level);
        }
        std::printf("  ringing L1  chain time\n");
        for (const FilterRow& row : k_filters) {
            bimg::MipOptions options;
            options.filter = row.filter;
            options.srgb = srgb;
            options.numWorkers = 1;
            Bytes chain(static_cast<std::size_t>(
                bimg::imageMipChainBytes(picture.width, picture.height, levels)));
            const auto start = std::chrono::steady_clock::now();
            bimg::imageMipChain(picture.texels.data(), picture.width, picture.height, levels,
                                chain.data(), options, nullptr);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("  %-9s", row.name);
            std::size_t offset = 0;
            double ring = 0.0;
            for (std::uint32_t level = 1; level <= shown; ++level) {
                const std::uint32_t w = bimg::imageMipSide(picture.width, level);
                const std::uint32_t h = bimg::imageMipSide(picture.height, level);
                const std::size_t bytes = std::size_t{w} * h * 4;
                const Bytes ours(chain.begin() + static_cast<std::ptrdiff_t>(offset),
                                 chain.begin() + static_cast<std::ptrdiff_t>(offset + bytes));
                Bytes reference(bytes);
                bimg::MipOptions direct = options;
                direct.filter = bimg::MipFilter::Lanczos8;
                bimg::imageResize(picture.texels.data(), picture.width, picture.height,
                                  reference.data(), w, h, direct, nullptr);
                std::printf("  %10.2f dB", tarnwick::testkit::psnr_rgba(
                                               tarnwick::testkit::premultiplied(reference),
                                               tarnwick::testkit::premultiplied(ours)));
                if (level == 1) {
                    ring = ringing(picture, ours, w, h);
                }
                offset += bytes;
            }
            std::printf("  %10.3f  %8.3f s\n", ring, seconds);
        }
    }
    return 0;
}
