#include "conversion.h"

#include <bimg/png_reader.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "decode_watchdog.h"
#include "header_guards.h"
#include "tarnwick/file_system.h"

namespace tarnwick::tools {

void DecodedPixelsDeleter::operator()(std::uint8_t* pixels) const { stbi_image_free(pixels); }

namespace {

constexpr const char* k_reason_too_large = "file too large";
constexpr const char* k_reason_no_pixels = "zero width or height";
constexpr const char* k_reason_16_bit_pnm = "16-bit PNM is not supported";
constexpr const char* k_reason_jpeg_huffman = "corrupt JPEG Huffman table";
constexpr const char* k_reason_pnm_header = "corrupt PNM header";
constexpr const char* k_reason_pic_header = "corrupt PIC header";
constexpr const char* k_reason_truncated = "file truncated";
constexpr const char* k_reason_palette_index = "palette index beyond the palette";

bool within_limits(int width, int height, const DecodeLimits& limits) {
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    return fits_encoder_limits(w, h, limits.format) && w <= limits.max_side &&
           h <= limits.max_side && std::uint64_t{w} * h <= limits.max_texels;
}

// Binary PGM (P5) and PPM (P6); the ASCII forms are not decoded at all by stb.
bool is_binary_pnm(const std::uint8_t* data, std::size_t size) {
    return size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6');
}

// Softimage PIC, as the decoder recognises it: a magic number, then "PICT" at byte 88.
bool is_pic(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t k_magic[4] = {0x53, 0x80, 0xF6, 0x34};
    return size >= 92 && std::memcmp(data, k_magic, 4) == 0 &&
           std::memcmp(data + 88, "PICT", 4) == 0;
}

// PNG pictures of the plain kinds through bimg::PngReader, which gives the decoder's very size,
// channel count and texels in less time. Null when it declines or fails (fault says which): the
// decoder then reads the file as if this had not run, unless fault is PaletteIndex. The block
// is the decoder's kind (freed with free).
std::uint8_t* read_png(const std::uint8_t* bytes, std::size_t size, int& width, int& height,
                       int& channels, bimg::PngDecodeFault& fault) {
    fault = bimg::PngDecodeFault::Declined;
    bimg::PngReader reader;
    if (!reader.start(bytes, size)) {
        return nullptr;
    }
    auto* rgba =
        static_cast<std::uint8_t*>(std::malloc(std::size_t{reader.width()} * reader.height() * 4));
    if (rgba == nullptr || !reader.decode(rgba, nullptr, &fault)) {
        std::free(rgba);
        return nullptr;
    }
    width = static_cast<int>(reader.width());
    height = static_cast<int>(reader.height());
    channels = reader.channels();
    return rgba;
}

// The decoder's own decode, for a palette PNG through a copy that gives every palette entry the
// file never sets one colour no set entry has (bimg::fill_png_palette): stb would give such an
// index whatever its palette buffer held, different bytes from run to run. Null on failure, with
// refusal set where the reason is ours (a texel of that colour: the file indexes beyond its
// palette), else the decoder's failure text applies.
std::uint8_t* decode_with_stb(const std::uint8_t* bytes, std::size_t size, int& width, int& height,
                              int& channels, const char*& refusal) {
    refusal = nullptr;
    bimg::PngPaletteFill fill = bimg::fill_png_palette(bytes, size);
    if (!fill.filled) {
        return stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4);
    }
    if (fill.file.size() > 0x7fffffffu) {
        refusal = k_reason_too_large;  // past what the decoder's int length holds
        return nullptr;
    }
    std::uint8_t* pixels = stbi_load_from_memory(
        fill.file.data(), static_cast<int>(fill.file.size()), &width, &height, &channels, 4);
    if (pixels != nullptr &&
        bimg::uses_fill_colour(fill, pixels, std::size_t(width) * std::size_t(height))) {
        stbi_image_free(pixels);
        refusal = k_reason_palette_index;
        return nullptr;
    }
    return pixels;
}

DecodedPicture failed(const char* reason) {
    DecodedPicture picture;
    picture.status = DecodeStatus::Failed;
    picture.reason = reason != nullptr ? reason : "";
    return picture;
}

HeaderCheck refused_by(DecodedPicture picture) {
    HeaderCheck check;
    check.refused = std::move(picture);
    return check;
}

DecodedPicture beyond_limits(int width, int height, int channels) {
    DecodedPicture picture;
    picture.status = DecodeStatus::BeyondLimits;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    return picture;
}

}  // namespace

HeaderCheck check_picture_header(const std::uint8_t* data, std::size_t size,
                                 const DecodeLimits& limits) {
    HeaderCheck check;
    const std::uint64_t max_bytes =
        limits.max_input_bytes < k_max_input_bytes ? limits.max_input_bytes : k_max_input_bytes;
    if (size > max_bytes) {
        return refused_by(failed(k_reason_too_large));
    }
    // The decoder never reads an empty buffer, but it offsets the pointer it is given.
    static const std::uint8_t s_no_bytes[1] = {0};
    const std::uint8_t* bytes = data != nullptr ? data : s_no_bytes;
    const int length = static_cast<int>(size);

    // The decoder already parses these headers in stbi_info_from_memory, so they go first.
    if (!jpeg_huffman_counts_fit(bytes, size)) {
        return refused_by(failed(k_reason_jpeg_huffman));
    }
    if (!pnm_header_numbers_fit(bytes, size)) {
        return refused_by(failed(k_reason_pnm_header));
    }

    // Header next: what can be refused without decoding never costs pixel memory or time.
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_memory(bytes, length, &width, &height, &channels) != 0) {
        if (width <= 0 || height <= 0) {
            return refused_by(failed(k_reason_no_pixels));
        }
        // stb 2.27 reads 16-bit PGM/PPM samples past the end of its buffer while narrowing them.
        if (is_binary_pnm(bytes, size) && stbi_is_16_bit_from_memory(bytes, length) != 0) {
            return refused_by(failed(k_reason_16_bit_pnm));
        }
        if (!within_limits(width, height, limits)) {
            return refused_by(beyond_limits(width, height, channels));
        }
        // Shorter than the least its header's picture can be coded in: the decoder would take
        // the whole picture's memory and fill in what is missing.
        if (size < least_file_size(bytes, size)) {
            return refused_by(failed(k_reason_truncated));
        }
        // Radiance run-length data that stops inside a scanline has no size bound, but the
        // decoder would loop on it forever: refused here, the decode watchdog is only a backstop.
        if (limits.refuse_endless_radiance && !radiance_decode_ends(bytes, size, width, height)) {
            return refused_by(failed(k_reason_truncated));
        }
        check.sized = true;
        check.width = width;
        check.height = height;
        check.channels = channels;
    } else if (is_pic(bytes, size)) {
        // The PIC loader allocates width x height x 4 bytes before it checks what its header
        // reader refuses (a cut header, bad channel packets): 1 GiB for a 97-byte file.
        return refused_by(failed(k_reason_pic_header));
    }
    check.decodes = true;
    return check;
}

DecodedPicture decode_picture(const std::uint8_t* data, std::size_t size,
                              const DecodeLimits& limits) {
    HeaderCheck check = check_picture_header(data, size, limits);
    if (!check.decodes) {
        return std::move(check.refused);
    }
    // The reader only where the decoder's header query sized the picture: it fails on every PNG
    // the decoder refuses there ("too large" among them), which the decoder refuses at once.
    return decode_checked_picture(data, size, limits, check.sized);
}

DecodedPicture decode_checked_picture(const std::uint8_t* data, std::size_t size,
                                      const DecodeLimits& limits, bool try_png_reader) {
    static const std::uint8_t s_no_bytes[1] = {0};
    const std::uint8_t* bytes = data != nullptr ? data : s_no_bytes;
    int width = 0;
    int height = 0;
    int channels = 0;
    bimg::PngDecodeFault fault = bimg::PngDecodeFault::Declined;
    DecodedPixels pixels(try_png_reader ? read_png(bytes, size, width, height, channels, fault)
                                        : nullptr);
    if (fault == bimg::PngDecodeFault::PaletteIndex) {
        return failed(k_reason_palette_index);
    }
    if (!pixels) {
        const char* refusal = nullptr;
        pixels.reset(decode_with_stb(bytes, size, width, height, channels, refusal));
        if (refusal != nullptr) {
            return failed(refusal);
        }
    }
    if (!pixels) {
        return failed(stbi_failure_reason());
    }
    // Some formats report no size, or another one, without decoding: check what came out.
    if (width <= 0 || height <= 0) {
        return failed(k_reason_no_pixels);
    }
    if (!within_limits(width, height, limits)) {
        return beyond_limits(width, height, channels);
    }

    DecodedPicture picture;
    picture.status = DecodeStatus::Decoded;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.pixels = std::move(pixels);
    return picture;
}

bool read_input_file(const char* path, const DecodeLimits& limits, std::string& bytes,
                     DecodedPicture& refused) {
    const std::uint64_t max_bytes =
        limits.max_input_bytes < k_max_input_bytes ? limits.max_input_bytes : k_max_input_bytes;
    bool too_large = false;
    Result<std::string> input = platform::read_file(path, max_bytes, &too_large);
    if (too_large) {
        refused = failed(k_reason_too_large);
        return false;
    }
    if (!input.ok) {
        refused = DecodedPicture();
        refused.status = DecodeStatus::Unreadable;
        return false;
    }
    bytes.swap(input.value);
    return true;
}

DecodedPicture read_picture(const char* path, const DecodeLimits& limits,
                            unsigned timeout_cpu_seconds, const char* log_file, int log_line) {
    std::string input;
    DecodedPicture refused;
    if (!read_input_file(path, limits, input, refused)) {
        return refused;
    }
    arm_decode_watchdog(timeout_cpu_seconds, log_file, log_line, path);
    DecodedPicture picture =
        decode_picture(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), limits);
    disarm_decode_watchdog();
    // The file's bytes are not needed once decoded: peak memory falls by the file's size.
    std::string().swap(input);
    return picture;
}

bool encode_picture(DecodedPicture& picture, CompressFormat format, EncodeQuality quality,
                    std::vector<std::uint8_t>& output, const EncodeProgress& progress) {
    TextureSettings settings;
    settings.format = format;
    settings.quality = quality;
    return encode_picture(picture, settings, output, progress);
}

bool encode_picture(DecodedPicture& picture, const TextureSettings& settings,
                    std::vector<std::uint8_t>& output, const EncodeProgress& progress) {
    if (picture.status != DecodeStatus::Decoded || !picture.pixels || picture.width <= 0 ||
        picture.height <= 0) {
        picture.pixels.reset();
        return false;
    }
    const bool encoded = encode_texture_to_ktx(
        picture.pixels.get(), static_cast<std::uint32_t>(picture.width),
        static_cast<std::uint32_t>(picture.height), settings, output, progress);
    // The decoded picture is the largest buffer of the run: give it back before writing.
    picture.pixels.reset();
    return encoded;
}

}  // namespace tarnwick::tools
