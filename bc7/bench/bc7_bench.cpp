// BC7 encoder benchmark: per picture, single thread, megapixels per second and RGBA / RGB /
// alpha PSNR of the decoded blocks; on retina.jpg also astc-encoder's ASTC 4x4 time at quality
// 60 for the same picture, with our time as a ratio of it. Prints figures; never fails a build.
#include <astcenc.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarnwick_testing/metrics.h"
#include "tarnwick_testing/payload_codecs.h"
#include "tarnwick_testing/picture.h"

namespace {

namespace testkit = tarnwick::testkit;
using testkit::Picture;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of a few runs, so that a busy machine disturbs the figure less.
double time_bc7(const Picture& pic, int runs, std::vector<std::uint8_t>& blocks) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const Clock::time_point start = Clock::now();
        blocks = testkit::encode_bc7_picture(pic);
        const double t = seconds_since(start);
        if (t < best) best = t;
    }
    return best;
}

// astc-encoder, ASTC 4x4 LDR at quality 60, one thread, self-decompress only: the compress
// call is timed (context set-up is not).
class AstcReference {
public:
    explicit AstcReference(const Picture& pic) : m_texels(pic.texels) {
        astcenc_config config;
        if (astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, 60.0f, ASTCENC_FLG_SELF_DECOMPRESS_ONLY,
                                &config) != ASTCENC_SUCCESS ||
            astcenc_context_alloc(&config, 1, &m_context) != ASTCENC_SUCCESS) {
            m_context = nullptr;
        }
        m_slices[0] = m_texels.data();
        m_image = astcenc_image{pic.width, pic.height, 1, ASTCENC_TYPE_U8, m_slices};
        m_out.resize(std::size_t{16} * testkit::blocks_across(pic.width) *
                     testkit::blocks_across(pic.height));
    }
    ~AstcReference() {
        if (m_context) astcenc_context_free(m_context);
    }
    AstcReference(const AstcReference&) = delete;
    AstcReference& operator=(const AstcReference&) = delete;

    // Seconds for one compression, or a negative value when astc-encoder fails.
    double time_once() {
        if (m_context == nullptr) return -1.0;
        const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
        const Clock::time_point start = Clock::now();
        const astcenc_error status =
            astcenc_compress_image(m_context, &m_image, &swizzle, m_out.data(), m_out.size(), 0);
        const double t = seconds_since(start);
        astcenc_compress_reset(m_context);
        return status == ASTCENC_SUCCESS ? t : -1.0;
    }

private:
    std::vector<std::uint8_t> m_texels;
    void* m_slices[1] = {};
    astcenc_image m_image{};
    std::vector<std::uint8_t> m_out;
    astcenc_context* m_context = nullptr;
};

// This program's figures show an exact match as PSNR 999.
double shown_psnr(const testkit::ErrorSums& sums, int first, int count) {
    const double db = testkit::psnr(sums, first, count);
    return std::isinf(db) ? 999.0 : db;
}

void report(const char* name, const Picture& pic, int runs, double* seconds_out,
            AstcReference* astc, double* astc_seconds) {
    std::vector<std::uint8_t> blocks;
    double seconds = 1e30;
    // With a reference, the two encoders take turns, so that a busy machine slows both alike;
    // each keeps its best run.
    for (int r = 0; r < runs; ++r) {
        seconds = std::min(seconds, time_bc7(pic, 1, blocks));
        if (astc) {
            const double t = astc->time_once();
            *astc_seconds = t < 0.0 ? t : (*astc_seconds < 0.0 ? t : std::min(*astc_seconds, t));
        }
    }
    const testkit::Bytes decoded =
        testkit::decode_bc7_payload(blocks.data(), pic.width, pic.height);
    const testkit::ErrorSums sums =
        testkit::measure_error(pic.texels.data(), decoded.data(), pic.texels.size() / 4);
    const double mpix = static_cast<double>(pic.width) * pic.height / 1e6;
    std::printf(
        "%-20s %5ux%-5u %8.3f s %7.3f Mpix/s  RGBA %6.2f  RGB %6.2f  A %6.2f dB  fnv1a %016" PRIx64
        "\n",
        name, pic.width, pic.height, seconds, mpix / seconds, shown_psnr(sums, 0, 4),
        shown_psnr(sums, 0, 3), shown_psnr(sums, 3, 1), testkit::fnv1a(blocks));
    if (seconds_out) *seconds_out = seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "samples";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::printf("BC7 encoder, one thread, best of %d runs (PSNR 999 = exact)\n", runs);
    const char* samples[] = {"retina.jpg", "horse.png", "cell.png", "microaneurysms.png"};
    double retina_bc7 = -1.0;
    double retina_astc = -1.0;
    for (const char* name : samples) {
        Picture pic;
        if (!testkit::load_picture(folder + "/" + name, pic)) {
            std::printf("%-20s could not be read from %s\n", name, folder.c_str());
            continue;
        }
        if (std::string(name) == "retina.jpg") {
            AstcReference astc(pic);
            report(name, pic, runs, &retina_bc7, &astc, &retina_astc);
        } else {
            report(name, pic, runs, nullptr, nullptr, nullptr);
        }
    }
    using testkit::Generated;
    const struct {
        const char* name;
        Generated kind;
    } generated[] = {{"gen-gradient", Generated::Gradient},
                     {"gen-cutout", Generated::Cutout},
                     {"gen-flat", Generated::Flat}};
    for (const auto& g : generated) {
        report(g.name, testkit::generate_picture(g.kind, 1024, 1024), runs, nullptr, nullptr,
               nullptr);
    }
    if (retina_bc7 > 0.0) {
        const double astc = retina_astc;
        if (astc > 0.0) {
            std::printf(
                "retina.jpg ASTC 4x4 quality 60 (astc-encoder, one thread): %.3f s; "
                "BC7/ASTC time ratio %.2f (target <= 2.00)\n",
                astc, retina_bc7 / astc);
        } else {
            std::printf("retina.jpg ASTC 4x4: astc-encoder failed\n");
        }
    }
    return 0;
}
