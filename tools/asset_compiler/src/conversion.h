#pragma once

// The conversion road of the asset compiler, without its console: read a picture file and decode
// it with the stb decoder under size limits and a CPU-time bound, then encode the pixels to a
// KTX1 file. main(), tarnwick_ktx's compare and the fuzz targets call exactly these functions;
// none of them logs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "texture_encoder.h"

namespace tarnwick::tools {

// The decoder takes the input length as a signed 32-bit count, so 2 GiB and more cannot reach it.
constexpr std::uint64_t k_max_input_bytes = 0x7FFFFFFF;

// What decode_picture accepts. The encoder limits of `format` (fits_encoder_limits) always apply;
// the other fields are extra caps a caller may lower (a fuzz target, say, to stay fast).
struct DecodeLimits {
    CompressFormat format = CompressFormat::BC7;
    std::uint64_t max_input_bytes = k_max_input_bytes;  // inclusive; never above k_max_input_bytes
    std::uint32_t max_side = k_max_texture_dimension;   // inclusive, for width and height each
    std::uint64_t max_texels = UINT64_MAX;              // inclusive, width x height
    // Refuse Radiance run-length data on which the decoder never returns (radiance_decode_ends).
    // Off only in the test build that watches the decode watchdog end such a decode.
    bool refuse_endless_radiance = true;
};

enum class DecodeStatus : std::uint8_t {
    Decoded = 0,       // pixels hold width x height RGBA8 texels
    Failed = 1,        // refused or not decodable; reason says why; no pixels
    BeyondLimits = 2,  // width, height and channels describe a picture the limits refuse; no pixels
    Unreadable = 3,    // read_picture only: the file could not be read (missing, a folder, ...)
};

// Releases a decoded pixel buffer through the decoder's own release call.
struct DecodedPixelsDeleter {
    void operator()(std::uint8_t* pixels) const;
};
using DecodedPixels = std::unique_ptr<std::uint8_t, DecodedPixelsDeleter>;

// The outcome of one decode. For Decoded, pixels holds width x height texels of 4 bytes (R, G, B,
// A), rows top to bottom, no gap between rows; channels is the file's own count (1 to 4). For
// BeyondLimits the three numbers are those the header (or the decoder) reported. reason is a
// static text, never null: ours (such as "file too large") or the decoder's failure reason.
struct DecodedPicture {
    DecodeStatus status = DecodeStatus::Failed;
    const char* reason = "";
    int width = 0;
    int height = 0;
    int channels = 0;
    DecodedPixels pixels;
};

// Decodes the picture file held in data[0, size) to RGBA8. Refuses from the header alone, before
// any pixel memory is allocated: inputs larger than limits.max_input_bytes ("file too large"),
// zero width or height, 16-bit PGM/PPM files (which this decoder cannot convert correctly),
// headers the decoder would mishandle while parsing them (JPEG Huffman tables of more than 256
// codes, PGM/PPM numbers beyond 32 bits, PIC headers its header reader refuses), pictures
// beyond the limits (BeyondLimits), files shorter than the least their header's picture can be
// coded in ("file truncated", see least_file_size), and Radiance run-length data that stops
// inside a scanline, on which the decoder would never return (also "file truncated"). Where the
// header gives no size the decoder runs and its result is checked the same way. data may be null
// only when size is 0. Not thread-safe: the decoder keeps its failure reason in process-wide
// state.
DecodedPicture decode_picture(const std::uint8_t* data, std::size_t size,
                              const DecodeLimits& limits);

// What decode_picture finds before it decodes a pixel: every header guard and limit above, in
// the same order. decodes: decode_picture would go on to decode data; sized: the decoder's
// header query gave width x height (within the limits) and channels. When !decodes, refused is
// exactly what decode_picture returns.
struct HeaderCheck {
    bool decodes = false;
    bool sized = false;
    int width = 0;
    int height = 0;
    int channels = 0;
    DecodedPicture refused;
};
HeaderCheck check_picture_header(const std::uint8_t* data, std::size_t size,
                                 const DecodeLimits& limits);

// decode_picture's decode, for data check_picture_header let through (decodes); with
// try_png_reader false, bimg::PngReader is not tried again on a file it already gave up on.
DecodedPicture decode_checked_picture(const std::uint8_t* data, std::size_t size,
                                      const DecodeLimits& limits, bool try_png_reader);

// read_picture's first step: path's whole contents in bytes (true), or false with refused set to
// read_picture's outcome (Unreadable, or Failed with "file too large").
bool read_input_file(const char* path, const DecodeLimits& limits, std::string& bytes,
                     DecodedPicture& refused);

// The whole read-and-decode road of one picture file, so that every program refuses a hostile
// picture alike: reads path whole (a regular file larger than limits.max_input_bytes is refused
// by its size without being read, a pipe or device once it has given more), then decode_picture
// under the decode watchdog (arm_decode_watchdog with timeout_cpu_seconds, and log_file and
// log_line for the line it prints if it fires: pass the caller's __FILE__ and __LINE__). The
// file's bytes are released as soon as they are decoded. Outcomes: Unreadable when the file
// cannot be read; Failed with reason "file too large" when it is too large; otherwise what
// decode_picture returns. Logs nothing; each caller logs its own line.
DecodedPicture read_picture(const char* path, const DecodeLimits& limits,
                            unsigned timeout_cpu_seconds, const char* log_file, int log_line);

// Encodes a Decoded picture to the complete bytes of a KTX1 file in output (one level, linear, as
// encode_to_ktx writes it), then releases the picture's pixels whatever the result. False, with
// output untouched, when the picture holds no pixels or the encoder refuses it. progress is
// passed on to encode_texture_to_ktx.
bool encode_picture(DecodedPicture& picture, CompressFormat format, EncodeQuality quality,
                    std::vector<std::uint8_t>& output, const EncodeProgress& progress = {});

// The same with every setting of a game texture (encode_texture_to_ktx).
bool encode_picture(DecodedPicture& picture, const TextureSettings& settings,
                    std::vector<std::uint8_t>& output, const EncodeProgress& progress = {});

}  // namespace tarnwick::tools
