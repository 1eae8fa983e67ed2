// compare: a source picture against the decoded level 0 of a KTX file (linear or sRGB; the
// values are compared as stored): PSNR per channel, the largest error, SSIM, alpha changes, and
// optionally a difference picture; over the channels the format stores.

#include <cmath>
#include <cstdio>
#include <string>

#include "commands.h"
#include "conversion.h"
#include "picture_metrics.h"
#include "printable_name.h"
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

// The source picture through the compiler's own read-and-decode road, so that a hostile picture
// is refused here exactly as the compiler refuses it. Logs the failure; false then.
bool decode_source(const char* path, tools::CompressFormat format, tools::DecodedPicture& picture) {
    tools::DecodeLimits limits;
    limits.format = format;
    picture = tools::read_picture(path, limits, k_decode_timeout_cpu_seconds, __FILE__, __LINE__);
    const std::string name = tools::printable_name(path);
    switch (picture.status) {
        case tools::DecodeStatus::Unreadable:
            TW_LOG_ERROR("Cannot read file: %s", name.c_str());
            return false;
        case tools::DecodeStatus::Failed:
            TW_LOG_ERROR("Failed to decode image '%s': %s", name.c_str(), picture.reason);
            return false;
        case tools::DecodeStatus::BeyondLimits:
            TW_LOG_ERROR("Failed to decode image '%s': %dx%d is beyond the encoders' limits",
                         name.c_str(), picture.width, picture.height);
            return false;
        case tools::DecodeStatus::Decoded:
            break;
    }
    return true;
}

void print_largest_error(const Comparison& c) {
    if (c.largest_error == 0) {
        std::printf("Largest error: 0\n");
    } else {
        std::printf("Largest error: %d (%s at texel %u,%u)\n", c.largest_error,
                    k_channel_names[c.largest_channel], c.largest_x, c.largest_y);
    }
}

void print_comparison(const Comparison& c) {
    std::printf("PSNR: R %s, G %s, B %s, A %s, RGB %s, RGBA %s\n", decibels(psnr(c, 0, 1)).c_str(),
                decibels(psnr(c, 1, 1)).c_str(), decibels(psnr(c, 2, 1)).c_str(),
                decibels(psnr(c, 3, 1)).c_str(), decibels(psnr(c, 0, 3)).c_str(),
                decibels(psnr(c, 0, 4)).c_str());
    print_largest_error(c);
    std::printf("SSIM: RGB %.5f, A %.5f\n", c.ssim_rgb, c.ssim_alpha);
    // Picture first, then what became of it, so the counts cannot be read the wrong way round.
    std::printf("Alpha: of %llu texel%s at 255 in the picture, %llu %s not 255 in the texture\n",
                static_cast<unsigned long long>(c.opaque_texels), c.opaque_texels == 1 ? "" : "s",
                static_cast<unsigned long long>(c.opaque_lost), c.opaque_lost == 1 ? "is" : "are");
    std::printf("Alpha: of %llu texel%s at 0 in the picture, %llu %s not 0 in the texture\n",
                static_cast<unsigned long long>(c.transparent_texels),
                c.transparent_texels == 1 ? "" : "s",
                static_cast<unsigned long long>(c.transparent_lost),
                c.transparent_lost == 1 ? "is" : "are");
}

// A format that stores fewer than four channels (BC4: R; BC5: R and G; BC1 without alpha: RGB)
// is judged on those alone, and says so: the rest of its decoded texels is filler, not the
// picture.
void print_stored_channels(const Comparison& c, int channels) {
    static const char* const k_judged[3] = {"R (the format stores no G, B or A)",
                                            "R and G (the format stores no B or A)",
                                            "R, G and B (the format stores no A)"};
    static const char* const k_together[3] = {"R", "RG", "RGB"};
    std::printf("Channels judged: %s\n", k_judged[channels - 1]);
    std::string line = "PSNR:";
    for (int channel = 0; channel < channels; ++channel) {
        line += std::string(channel == 0 ? " " : ", ") + k_channel_names[channel] + " " +
                decibels(psnr(c, channel, 1));
    }
    if (channels > 1) {
        line += std::string(", ") + k_together[channels - 1] + " " + decibels(psnr(c, 0, channels));
    }
    std::printf("%s\n", line.c_str());
    print_largest_error(c);
    double ssim = 0.0;
    for (int channel = 0; channel < channels; ++channel) {
        ssim += c.ssim[channel];
    }
    std::printf("SSIM: %s %.5f\n", k_together[channels - 1], ssim / channels);
}

}  // namespace

int run_compare(const char* picture_path, const char* ktx_path, const char* diff_path) {
    LoadedKtx loaded;
    if (!load_ktx_with_header(ktx_path, loaded)) {
        return 1;
    }
    const KtxFile& file = loaded.file;
    const std::string ktx_name = tools::printable_name(ktx_path);
    const std::string picture_name = tools::printable_name(picture_path);
    // The source picture is the full-size image: level 0, whatever the chain below it.
    const DecodedTexture texture = decode_level(file, loaded.data(), 0);
    if (!texture.ok) {
        TW_LOG_ERROR("Cannot decode '%s' (%s): %s", ktx_name.c_str(),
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
        TW_LOG_ERROR("Sizes differ: '%s' is %dx%d, '%s' is %ux%u", picture_name.c_str(),
                     picture.width, picture.height, ktx_name.c_str(), texture.width,
                     texture.height);
        return 1;
    }
    const std::uint8_t* reference = picture.pixels.get();
    const int channels = stored_channels(file);
    const Comparison comparison =
        compare_pictures(reference, texture.texels.data(), texture.width, texture.height, channels);
    std::printf("Compare %s with %s (%ux%u, %s)\n", picture_name.c_str(), ktx_name.c_str(),
                texture.width, texture.height,
                format_label(file.header.gl_internal_format).c_str());
    if (channels < 4) {
        print_stored_channels(comparison, channels);
    } else {
        print_comparison(comparison);
    }
    if (diff_path != nullptr) {
        const int scale = difference_scale(comparison);
        const std::vector<std::uint8_t> diff = difference_picture(
            reference, texture.texels.data(), texture.width, texture.height, scale, channels);
        if (write_png_file(diff_path, diff.data(), texture.width, texture.height) != 0) {
            return 1;
        }
        std::printf(
            "Difference picture: %s (largest channel error per texel x %d; %d shows as "
            "%d)\n",
            tools::printable_name(diff_path).c_str(), scale, comparison.largest_error,
            comparison.largest_error * scale);
    }
    return 0;
}

}  // namespace tarnwick::ktx
