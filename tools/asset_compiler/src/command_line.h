#pragma once

// The asset compiler's argument grammar, as a value: what main() should do and with which
// settings. Parsing prints and logs nothing; main() reports.

#include <cstdint>

#include "texture_encoder.h"

namespace tarnwick::tools {

enum class CommandAction : std::uint8_t {
    UsageError = 0,         // no arguments: usage, status 1
    ShowHelp = 1,           // "--help" or "-h" first: usage, status 0
    ShowVersion = 2,        // "--version" first: version line, status 0
    MissingOutput = 3,      // one argument only
    InvalidFormat = 4,      // "--format" with a value no format has and not auto; word is it
    UnknownOption = 5,      // an unknown word, or --format/--quality without a value; word is it
    Convert = 6,            // input_path, output_path and the texture settings are set
    InvalidValue = 7,       // a texture option (--mips, ...) with a value it does not take; option
                            // is the option word, word the value
    NormalMapInSrgb = 8,    // --normal-map on together with --colorspace srgb
    ValueNotForFormat = 9,  // --colorspace srgb with bc4 or bc5, --normal-map on with bc4:
                            // option and word are the pair, format_word the --format value
    ZstdWithKtx1 = 10,      // --zstd while the container is ktx1; word is the --zstd value
};

// Most levels any picture the encoders accept can have: 65532 texels make 16.
constexpr std::uint32_t k_max_mip_levels = 16;
// Highest --zstd level (Zstandard's own maximum).
constexpr std::uint32_t k_max_zstd_level = 22;

struct CommandLine {
    CommandAction action = CommandAction::UsageError;
    const char* word = nullptr;
    const char* input_path = nullptr;
    const char* output_path = nullptr;
    const char* option = nullptr;
    // The --format value that chose format, as given (null while it is the default).
    const char* format_word = nullptr;
    CompressFormat format = CompressFormat::BC7;
    EncodeQuality quality = EncodeQuality::Default;
    // The texture settings beyond format and quality; format and quality above are the ones
    // that count (texture_settings() puts them together).
    TextureSettings texture;
    // The --mips value as given, for a count the picture turns out too small for.
    const char* mips_word = nullptr;
    // The --zstd value as given, for the refusal of --zstd with ktx1.
    const char* zstd_word = nullptr;

    TextureSettings texture_settings() const {
        TextureSettings settings = texture;
        settings.format = format;
        settings.quality = quality;
        return settings;
    }
};

// Reads argv[1..argc) by the tool's rules, first rule that applies wins: help and version only as
// the first argument; then input and output paths taken literally; then option/value pairs left to
// right, a later pair overriding an earlier one, stopping at the first bad pair. Comparisons are
// exact and case-sensitive. The texture options (--mips, --colorspace, --alpha-cutoff,
// --normal-map, --mip-edge, --container, --zstd) follow the same pair grammar; a value they do not take is
// InvalidValue, and --normal-map on with --colorspace srgb, as they stand after every pair, is
// NormalMapInSrgb; then --colorspace srgb with a format without an sRGB form (bc4, bc5), or
// --normal-map on with bc4, is ValueNotForFormat; then --zstd with the container ktx1, as they
// stand after every pair, is ZstdWithKtx1. A --mips count is checked against k_max_mip_levels
// here and against the picture's own chain only once it is decoded. The returned pointers point
// into argv.
CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace tarnwick::tools
