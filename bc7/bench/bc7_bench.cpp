// BC7 encoder benchmark: per picture, single thread, megapixels per second and RGBA / RGB /
// alpha PSNR of the decoded blocks; on retina.jpg also astc-encoder's ASTC 4x4 time at quality
// 60 for the same picture, with our time as a ratio of it. Prints figures; never fails a build.
#include <astcenc.h>
#include <stb/stb_image.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "picture.h"

namespace {

using tarnwick::bc7::picture::Rgba8Picture;
using Clock = std::chrono::steady_clock;

bool load_picture(const std::string& path, Rgba8Picture& pic) {
    int channels = 0;
    stbi_uc* data = stbi_load(path.c_str(), &pic.width, &pic.height, &channels, 4);
    if (data == nullptr) return false;
    pic.texels.assign(data, data + static_cast<std::size_t>(pic.width) * pic.height * 4);
    stbi_image_free(data);
    return true;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of a few runs, so that a busy machine disturbs the figure less.
double time_bc7(const Rgba8Picture& pic, int runs, std::vector<std::uint8_t>& blocks) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const Clock::time_point start = Clock::now();
        blocks = tarnwick::bc7::picture::encode_picture(pic);
        const double t = seconds_since(start);
        if (t < best) best = t;
    }
    return best;
}

// astc-encoder, ASTC 4x4 LDR at quality 60, one thread: the compress call only.
double time_astc(const Rgba8Picture& pic, int runs) {
    astcenc_config config;
    if (astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, 60.0f, ASTCENC_FLG_SELF_DECOMPRESS_ONLY,
                            &config) != ASTCENC_SUCCESS) {
        return -1.0;
    }
    astcenc_context* context = nullptr;
    if (astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS) return -1.0;
    std::vector<std::uint8_t> texels = pic.texels;
    void* slices[1] = {texels.data()};
    astcenc_image image{static_cast<unsigned>(pic.width), static_cast<unsigned>(pic.height), 1,
                        ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    std::vector<std::uint8_t> out(static_cast<std::size_t>((pic.width + 3) / 4) *
                                  ((pic.height + 3) / 4) * 16);
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const Clock::time_point start = Clock::now();
        const astcenc_error status =
            astcenc_compress_image(context, &image, &swizzle, out.data(), out.size(), 0);
        const double t = seconds_since(start);
        astcenc_compress_reset(context);
        if (status != ASTCENC_SUCCESS) {
            best = -1.0;
            break;
        }
        if (t < best) best = t;
    }
    astcenc_context_free(context);
    return best;
}

void report(const char* name, const Rgba8Picture& pic, int runs, double* seconds_out) {
    std::vector<std::uint8_t> blocks;
    const double seconds = time_bc7(pic, runs, blocks);
    const auto sums = tarnwick::bc7::picture::measure_error(pic, blocks);
    const double mpix = static_cast<double>(pic.width) * pic.height / 1e6;
    std::printf("%-20s %5dx%-5d %8.3f s %7.3f Mpix/s  RGBA %6.2f  RGB %6.2f  A %6.2f dB  fnv1a %016" PRIx64 "\n",
                name, pic.width, pic.height, seconds, mpix / seconds,
                tarnwick::bc7::picture::psnr(sums, 0, 4), tarnwick::bc7::picture::psnr(sums, 0, 3),
                tarnwick::bc7::picture::psnr(sums, 3, 1), tarnwick::bc7::picture::fnv1a(blocks));
    if (seconds_out) *seconds_out = seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "samples";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
    std::printf("BC7 encoder, one thread (PSNR 999 = exact)\n");
    const char* samples[] = {"retina.jpg", "horse.png", "cell.png", "microaneurysms.png"};
    double retina_bc7 = -1.0;
    Rgba8Picture retina;
    for (const char* name : samples) {
        Rgba8Picture pic;
        if (!load_picture(folder + "/" + name, pic)) {
            std::printf("%-20s could not be read from %s\n", name, folder.c_str());
            continue;
        }
        const bool is_retina = std::string(name) == "retina.jpg";
        report(name, pic, runs, is_retina ? &retina_bc7 : nullptr);
        if (is_retina) retina = pic;
    }
    using tarnwick::bc7::picture::Generated;
    const struct {
        const char* name;
        Generated kind;
    } generated[] = {{"gen-gradient", Generated::gradient},
                     {"gen-cutout", Generated::cutout},
                     {"gen-flat", Generated::flat}};
    for (const auto& g : generated) {
        report(g.name, tarnwick::bc7::picture::generate_picture(g.kind, 1024, 1024), runs, nullptr);
    }
    if (retina_bc7 > 0.0) {
        const double astc = time_astc(retina, runs);
        if (astc > 0.0) {
            std::printf("retina.jpg ASTC 4x4 quality 60 (astc-encoder, one thread): %.3f s; "
                        "BC7/ASTC time ratio %.2f (target <= 2.00)\n",
                        astc, retina_bc7 / astc);
        } else {
            std::printf("retina.jpg ASTC 4x4: astc-encoder failed\n");
        }
    }
    return 0;
}
