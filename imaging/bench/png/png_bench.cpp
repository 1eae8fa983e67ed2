// PNG decode benchmark: for each file given, the time of stbi_load_from_memory (4 channels)
// and of bimg::PngReader (start + decode; on large pictures it does the rows on a second thread)
// on the same bytes in memory, best of five runs each, with whether the two gave the same texels
// (or that the reader declined). Prints figures; never fails.
#include <bimg/png_reader.h>
#include <stb/stb_image.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: png_bench FILE.png...\n");
        return 2;
    }
    constexpr int k_runs = 5;
    std::printf("png_bench: decode to RGBA8, best of %d\n", k_runs);
    std::printf("%-28s %11s %9s %9s %7s %s\n", "picture", "size", "stb ms", "ours ms", "ratio",
                "texels");
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                              std::istreambuf_iterator<char>());
        std::string name = argv[i];
        const std::size_t slash = name.rfind('/');
        name = slash == std::string::npos ? name : name.substr(slash + 1);

        double stb_best = 1e30;
        int width = 0;
        int height = 0;
        int channels = 0;
        std::vector<std::uint8_t> reference;
        for (int run = 0; run < k_runs; ++run) {
            const Clock::time_point start = Clock::now();
            stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()),
                                                    &width, &height, &channels, 4);
            const double seconds = seconds_since(start);
            stb_best = seconds < stb_best ? seconds : stb_best;
            if (pixels != nullptr && run == 0) {
                reference.assign(pixels, pixels + std::size_t(width) * height * 4);
            }
            stbi_image_free(pixels);
        }

        double ours_best = 1e30;
        bool accepted = true;
        bool same = true;
        for (int run = 0; run < k_runs && accepted; ++run) {
            const Clock::time_point start = Clock::now();
            bimg::PngReader reader;
            accepted = reader.start(bytes.data(), bytes.size());
            std::uint8_t* rgba = nullptr;
            if (accepted) {
                rgba = static_cast<std::uint8_t*>(
                    std::malloc(std::size_t(reader.width()) * reader.height() * 4));
                accepted = rgba != nullptr && reader.decode(rgba, nullptr);
            }
            const double seconds = seconds_since(start);
            ours_best = seconds < ours_best ? seconds : ours_best;
            if (accepted && run == 0) {
                same = int(reader.width()) == width && int(reader.height()) == height &&
                       reader.channels() == channels &&
                       reference.size() == std::size_t(width) * height * 4 &&
                       std::memcmp(rgba, reference.data(), reference.size()) == 0;
            }
            std::free(rgba);
        }
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        if (!accepted) {
            std::printf("%-28s %11s %9.1f %9s %7s declined\n", name.c_str(), size.c_str(),
                        stb_best * 1e3, "-", "-");
        } else {
            std::printf("%-28s %11s %9.1f %9.1f %6.2fx %s\n", name.c_str(), size.c_str(),
                        stb_best * 1e3, ours_best * 1e3, stb_best / ours_best,
                        same ? "same" : "DIFFERENT");
        }
        std::fflush(stdout);
    }
    return 0;
}
