// Imaging layer benchmark: for each sample picture and each block format x quality, the time of
// one bimg::imageEncode call (single thread; ASTC includes its per-picture context set-up),
// megapixels per second, and the RGBA PSNR of the decoded blocks against the source (BC7 through
// our decoder, ASTC through astc-encoder's decompressor). Prints figures; never fails.
#include <bimg/bimg.h>
#include <bimg/encode.h>
#include <tarnwick_testing/metrics.h>
#include <tarnwick_testing/payload_codecs.h>
#include <tarnwick_testing/picture.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace testkit = tarnwick::testkit;
using testkit::Bytes;
using Clock = std::chrono::steady_clock;

// This program's figures show an exact match as PSNR 99 and a failed decode as 0.
double shown_psnr(const Bytes& source, const Bytes& decoded) {
    const double db = testkit::psnr_rgba(source, decoded);
    return std::isnan(db) ? 0.0 : (std::isinf(db) ? 99.0 : db);
}

struct Setting {
    const char* name;
    bimg::Quality::Enum quality;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "samples";
    const char* names[] = {"retina.jpg", "horse.png", "cell.png", "microaneurysms.png"};
    const Setting settings[] = {{"fastest", bimg::Quality::Fastest},
                                {"default", bimg::Quality::Default},
                                {"highest", bimg::Quality::Highest}};
    const bimg::TextureFormat::Enum formats[] = {bimg::TextureFormat::BC7,
                                                 bimg::TextureFormat::ASTC4x4};

    std::printf("imaging_bench: bimg::imageEncode, one thread\n");
    std::printf("%-20s %11s %-5s %-8s %10s %8s %10s\n", "picture", "size", "fmt", "quality",
                "encode ms", "Mpix/s", "PSNR RGBA");
    for (const char* name : names) {
        testkit::Picture picture;
        std::string reason;
        if (!testkit::load_picture(dir + "/" + name, picture, &reason)) {
            std::printf("%-20s (not readable: %s)\n", name, reason.c_str());
            continue;
        }
        const std::string size =
            std::to_string(picture.width) + "x" + std::to_string(picture.height);
        const double megapixels = static_cast<double>(picture.width) * picture.height / 1e6;
        for (const bimg::TextureFormat::Enum format : formats) {
            const bool bc7 = format == bimg::TextureFormat::BC7;
            Bytes payload(bimg::imageGetSize(nullptr, static_cast<std::uint16_t>(picture.width),
                                             static_cast<std::uint16_t>(picture.height), 1,
                                             false, false, 1, format));
            for (const Setting& setting : settings) {
                // Best of up to three runs while a run stays short, to damp a busy machine.
                double best = 1e30;
                bool ok = true;
                for (int run = 0; run < 3 && (run == 0 || best < 0.5); ++run) {
                    bx::Error err;
                    bimg::EncodeOptions one_worker;
                    one_worker.numWorkers = 1;  // per-core figures
                    const Clock::time_point start = Clock::now();
                    bimg::imageEncode(nullptr, payload.data(), picture.texels.data(),
                                      bimg::TextureFormat::RGBA8, picture.width, picture.height,
                                      1, format, setting.quality, one_worker, &err);
                    const double seconds =
                        std::chrono::duration<double>(Clock::now() - start).count();
                    ok = ok && err.isOk();
                    best = seconds < best ? seconds : best;
                }
                if (!ok) {
                    std::printf("%-20s %11s %-5s %-8s (encode failed)\n", name, size.c_str(),
                                bc7 ? "bc7" : "astc", setting.name);
                    continue;
                }
                const Bytes decoded =
                    bc7 ? testkit::decode_bc7_payload(payload.data(), picture.width, picture.height)
                        : testkit::decode_astc_payload(payload.data(), payload.size(),
                                                       picture.width, picture.height);
                std::printf("%-20s %11s %-5s %-8s %10.1f %8.2f %10.2f\n", name, size.c_str(),
                            bc7 ? "bc7" : "astc", setting.name, best * 1e3, megapixels / best,
                            shown_psnr(picture.texels, decoded));
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
