// compare: a source picture against the decoded level 0 of a KTX file: PSNR per channel, the
// largest error, SSIM, alpha changes, and optionally a difference picture.

#include <cmath>
#include <cstdio>
#include <string>

#include "commands.h"
#include "conversion.h"
#include "decode_watchdog.h"
#include "picture_metrics.h"
#include "tarnwick/file_system.h"
#include "tarnwick/log.h"
#include "texture_decode.h"

namespace tarnwick::ktx {

namespace {

// As the compiler: a picture decode still running after this much CPU time is stuck.
constexpr unsigned k_decode_timeout_cpu_seconds = 60;
const char* const k_channel_names[4] = {"R", "G", "B", "A"};

std::string decibels(double value) {
    if (std::isinf(value)) {
        return "exact";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", value);
    return text;
}

// The source picture through the compiler's own decode road, so that a hostile picture is
// refused here exactly as the compiler refuses it. Logs the failure; false then.
bool decode_source(const char* path, tools::CompressFormat format, tools::DecodedPicture& picture) {
    bool too_large = false;
    const Result<std::string> input =
        platform::read_file(path, tools::k_max_input_bytes, &too_large);
    if (too_large) {
        TW_LOG_ERROR("Failed to decode image '%s': %s", path, "file too large");
        return false;
    }
    if (!input.ok) {
        TW_LOG_ERROR("Cannot read file: %s", path);
        return false;
    }
    tools::DecodeLimits limits;
    limits.format = format;
    tools::arm_decode_watchdog(k_decode_timeout_cpu_seconds, __FILE__, __LINE__, path);
    picture = tools::decode_picture(reinterpret_cast<const std::uint8_t*>(input.value.data()),
                                    input.value.size(), limits);
    tools::disarm_decode_watchdog();
    if (picture.status == tools::DecodeStatus::Failed) {
        TW_LOG_ERROR("Failed to decode image '%s': %s", path, picture.reason);
        return false;
    }
    if (picture.status == tools::DecodeStatus::BeyondLimits) {
        TW_LOG_ERROR("Failed to decode image '%s': %dx%d is beyond the encoders' limits", path,
                     picture.width, picture.height);
        return false;
    }
    return true;
}

void print_comparison(const Comparison& c) {
    std::printf("PSNR: R %s, G %s, B %s, A %s, RGB %s, RGBA %s\n", decibels(psnr(c, 0, 1)).c_str(),
                decibels(psnr(c, 1, 1)).c_str(), decibels(psnr(c, 2, 1)).c_str(),
                decibels(psnr(c, 3, 1)).c_str(), decibels(psnr(c, 0, 3)).c_str(),
                decibels(psnr(c, 0, 4)).c_str());
    if (c.largest_error == 0) {
        std::printf("Largest error: 0\n");
    } else {
        std::printf("Largest error: %d (%s at texel %u,%u)\n", c.largest_error,
                    k_channel_names[c.largest_channel], c.largest_x, c.largest_y);
    }
    std::printf("SSIM: RGB %.5f, A %.5f\n", c.ssim_rgb, c.ssim_alpha);
    std::printf(
        "Alpha: %llu of %llu opaque texels left alpha 255, %llu of %llu transparent texels "
        "left alpha 0\n",
        static_cast<unsigned long long>(c.opaque_lost),
        static_cast<unsigned long long>(c.opaque_texels),
        static_cast<unsigned long long>(c.transparent_lost),
        static_cast<unsigned long long>(c.transparent_texels));
}

}  // namespace

int run_compare(const char* picture_path, const char* ktx_path, const char* diff_path) {
    LoadedKtx loaded;
    if (!load_ktx_with_header(ktx_path, loaded)) {
        return 1;
    }
    const KtxFile& file = loaded.file;
    const DecodedTexture texture = decode_level0(file, loaded.data());
    if (!texture.ok) {
        TW_LOG_ERROR("Cannot decode '%s' (%s): %s", ktx_path,
                     format_label(file.header.gl_internal_format).c_str(), texture.reason);
        return 1;
    }
    tools::DecodedPicture picture;
    if (!decode_source(picture_path,
                       is_astc(file) ? tools::CompressFormat::ASTC4x4 : tools::CompressFormat::BC7,
                       picture)) {
        return 1;
    }
    if (static_cast<std::uint32_t>(picture.width) != texture.width ||
        static_cast<std::uint32_t>(picture.height) != texture.height) {
        TW_LOG_ERROR("Sizes differ: '%s' is %dx%d, '%s' is %ux%u", picture_path, picture.width,
                     picture.height, ktx_path, texture.width, texture.height);
        return 1;
    }
    const std::uint8_t* reference = picture.pixels.get();
    const Comparison comparison =
        compare_pictures(reference, texture.texels.data(), texture.width, texture.height);
    std::printf("Compare %s with %s (%ux%u, %s)\n", picture_path, ktx_path, texture.width,
                texture.height, format_label(file.header.gl_internal_format).c_str());
    print_comparison(comparison);
    if (diff_path != nullptr) {
        const int scale = difference_scale(comparison);
        const std::vector<std::uint8_t> diff = difference_picture(
            reference, texture.texels.data(), texture.width, texture.height, scale);
        if (write_png_file(diff_path, diff.data(), texture.width, texture.height) != 0) {
            return 1;
        }
        std::printf(
            "Difference picture: %s (largest channel error per texel x %d; %d shows as "
            "%d)\n",
            diff_path, scale, comparison.largest_error, comparison.largest_error * scale);
    }
    return 0;
}

}  // namespace tarnwick::ktx
