// BC1/BC3/BC4/BC5 benchmark and one-picture command line.
//
//   bcn_bench [--runs N] PICTURE...
//       per picture, format and effort: one thread, best of N runs (default 3), Mpix/s and
//       PSNR of the channels the format stores (BC1 RGB, BC3 RGBA, BC4 R, BC5 R and G), and
//       the FNV-1a hash of the payload.
//   bcn_bench encode [--opaque-black] bc1|bc3|bc4|bc5 fastest|default|highest PICTURE OUT.dds
//       one picture through one thread into a DDS file, as a whole process (for the peer
//       comparison of scripts/measure_bcn_peer.py). BC1 treats the picture as opaque; with
//       --opaque-black it is written for GL's RGB reading (three-colour black is opaque).
//   bcn_bench psnr bc1|bc3|bc4|bc5 PICTURE FILE.dds
//       decodes a DDS payload with this library's decoders and prints the PSNR of the stored
//       channels against the picture.
// Prints figures; never fails a build.
#include <bcn/bcn.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick_testing/bcn_payload.h"
#include "tarnwick_testing/metrics.h"
#include "tarnwick_testing/picture.h"

namespace {

namespace bcn = tarnwick::bcn;
namespace testkit = tarnwick::testkit;
using Clock = std::chrono::steady_clock;

struct FormatInfo {
    const char* name;
    bcn::BlockFormat format;
    int first_channel;
    int channel_count;
    char fourcc[5];
};

constexpr FormatInfo k_formats[] = {
    {"bc1", bcn::BlockFormat::BC1, 0, 3, "DXT1"},
    {"bc3", bcn::BlockFormat::BC3, 0, 4, "DXT5"},
    {"bc4", bcn::BlockFormat::BC4, 0, 1, "ATI1"},
    {"bc5", bcn::BlockFormat::BC5, 0, 2, "ATI2"},
};

constexpr const char* k_efforts[] = {"fastest", "default", "highest"};

const FormatInfo* find_format(const char* name) {
    for (const FormatInfo& f : k_formats) {
        if (std::strcmp(f.name, name) == 0) return &f;
    }
    return nullptr;
}

int find_effort(const char* name) {
    for (int e = 0; e < 3; ++e) {
        if (std::strcmp(k_efforts[e], name) == 0) return e;
    }
    return -1;
}

double stored_psnr(const FormatInfo& f, const testkit::Picture& pic, const std::uint8_t* payload,
                   std::size_t size) {
    const testkit::Bytes decoded =
        testkit::decode_bcn_payload(f.format, bcn::Bc1Alpha::Opaque, payload, size, pic.width,
                                    pic.height);
    if (decoded.empty()) return -1.0;
    const testkit::ErrorSums sums =
        testkit::measure_error(pic.texels.data(), decoded.data(), pic.texels.size() / 4);
    const double db = testkit::psnr(sums, f.first_channel, f.channel_count);
    return std::isinf(db) ? 999.0 : db;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// A DDS file of one level: the 124-byte header with a FourCC pixel format, then the payload.
bool write_dds(const char* path, const FormatInfo& f, const testkit::Picture& pic,
               const testkit::Bytes& payload) {
    std::vector<std::uint8_t> out = {'D', 'D', 'S', ' '};
    put32(out, 124);
    put32(out, 0x81007);  // caps, height, width, pixel format, linear size
    put32(out, pic.height);
    put32(out, pic.width);
    put32(out, static_cast<std::uint32_t>(payload.size()));
    put32(out, 0);
    put32(out, 1);
    for (int k = 0; k < 11; ++k) put32(out, 0);
    put32(out, 32);
    put32(out, 0x4);  // FourCC
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(f.fourcc[k]));
    for (int k = 0; k < 5; ++k) put32(out, 0);
    put32(out, 0x1000);
    for (int k = 0; k < 4; ++k) put32(out, 0);
    out.insert(out.end(), payload.begin(), payload.end());
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written;
}

// The payload of a DDS file (after the header, and after the DX10 extension when it has one).
bool read_dds_payload(const char* path, testkit::Bytes& payload) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    testkit::Bytes data;
    std::uint8_t buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        data.insert(data.end(), buffer, buffer + got);
    }
    std::fclose(file);
    if (data.size() < 128 || std::memcmp(data.data(), "DDS ", 4) != 0) return false;
    std::size_t start = 128;
    if (std::memcmp(&data[84], "DX10", 4) == 0) start += 20;
    if (data.size() < start) return false;
    payload.assign(data.begin() + static_cast<std::ptrdiff_t>(start), data.end());
    return true;
}

int command_encode(int argc, char** argv) {
    const bool opaque_black = argc > 2 && std::strcmp(argv[2], "--opaque-black") == 0;
    if (opaque_black) {
        --argc;
        ++argv;
    }
    const FormatInfo* f = argc == 6 ? find_format(argv[2]) : nullptr;
    const int effort = argc == 6 ? find_effort(argv[3]) : -1;
    if (f == nullptr || effort < 0) {
        std::fprintf(stderr, "usage: bcn_bench encode [--opaque-black] bc1|bc3|bc4|bc5 "
                             "fastest|default|highest PICTURE OUT.dds\n");
        return 2;
    }
    testkit::Picture pic;
    std::string reason;
    if (!testkit::load_picture(argv[4], pic, &reason)) {
        std::fprintf(stderr, "%s: %s\n", argv[4], reason.c_str());
        return 1;
    }
    bcn::BlockOptions options;
    options.effort = static_cast<bcn::Effort>(effort);
    options.opaque_black = opaque_black;
    const testkit::Bytes payload = testkit::encode_bcn_picture(pic, f->format, options);
    if (payload.empty() || !write_dds(argv[5], *f, pic, payload)) {
        std::fprintf(stderr, "%s: could not write\n", argv[5]);
        return 1;
    }
    return 0;
}

int command_psnr(int argc, char** argv) {
    const FormatInfo* f = argc == 5 ? find_format(argv[2]) : nullptr;
    if (f == nullptr) {
        std::fprintf(stderr, "usage: bcn_bench psnr bc1|bc3|bc4|bc5 PICTURE FILE.dds\n");
        return 2;
    }
    testkit::Picture pic;
    testkit::Bytes payload;
    if (!testkit::load_picture(argv[3], pic) || !read_dds_payload(argv[4], payload)) {
        std::fprintf(stderr, "could not read %s or %s\n", argv[3], argv[4]);
        return 1;
    }
    const double db = stored_psnr(*f, pic, payload.data(), payload.size());
    if (db < 0.0) {
        std::fprintf(stderr, "%s: payload too short\n", argv[4]);
        return 1;
    }
    std::printf("%.4f\n", db);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "encode") == 0) return command_encode(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "psnr") == 0) return command_psnr(argc, argv);
    int runs = 3;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--runs") == 0) {
        runs = std::atoi(argv[2]);
        first = 3;
    }
    if (first >= argc || runs < 1) {
        std::fprintf(stderr, "usage: bcn_bench [--runs N] PICTURE...  (or encode / psnr, see "
                             "the source)\n");
        return 2;
    }
    std::printf("BCn encoders, one thread, best of %d runs (PSNR of the stored channels; 999 = "
                "exact)\n",
                runs);
    for (int a = first; a < argc; ++a) {
        testkit::Picture pic;
        if (!testkit::load_picture(argv[a], pic)) {
            std::printf("%s: cannot read\n", argv[a]);
            continue;
        }
        const char* name = std::strrchr(argv[a], '/') ? std::strrchr(argv[a], '/') + 1 : argv[a];
        const double mpix = static_cast<double>(pic.width) * pic.height / 1e6;
        for (const FormatInfo& f : k_formats) {
            for (int e = 0; e < 3; ++e) {
                bcn::BlockOptions options;
                options.effort = static_cast<bcn::Effort>(e);
                testkit::Bytes payload;
                double best = 1e30;
                for (int r = 0; r < runs; ++r) {
                    const Clock::time_point start = Clock::now();
                    payload = testkit::encode_bcn_picture(pic, f.format, options);
                    const double t =
                        std::chrono::duration<double>(Clock::now() - start).count();
                    best = t < best ? t : best;
                }
                std::printf("%-24s %s %-7s %8.3f s %8.3f Mpix/s  PSNR %7.3f dB  fnv1a %016" PRIx64
                            "\n",
                            name, f.name, k_efforts[e], best, mpix / best,
                            stored_psnr(f, pic, payload.data(), payload.size()),
                            testkit::fnv1a(payload));
            }
        }
    }
    return 0;
}
