#include "command_line.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tarnwick::tools {

namespace {

bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

CommandLine with_action(CommandAction action, const char* word) {
    CommandLine command;
    command.action = action;
    command.word = word;
    return command;
}

CommandLine invalid_value(const char* option, const char* value) {
    CommandLine command = with_action(CommandAction::InvalidValue, value);
    command.option = option;
    return command;
}

// "none", "full" or a count of 1 to k_max_mip_levels in plain decimal digits.
bool parse_mips(const char* value, std::uint32_t& levels) {
    if (same(value, "none")) {
        levels = 1;
        return true;
    }
    if (same(value, "full")) {
        levels = k_full_mip_chain;
        return true;
    }
    if (*value == '\0') {
        return false;
    }
    std::uint32_t count = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        count = count * 10 + static_cast<std::uint32_t>(*c - '0');
        if (count > k_max_mip_levels) {
            return false;
        }
    }
    if (count == 0) {
        return false;
    }
    levels = count;
    return true;
}

// A Zstandard level: 1 to 22 in plain decimal digits, no sign or leading zero.
bool parse_zstd_level(const char* value, std::uint32_t& level) {
    if (*value < '1' || *value > '9') {
        return false;
    }
    std::uint32_t number = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        number = number * 10 + static_cast<std::uint32_t>(*c - '0');
        if (number > k_max_zstd_level) {
            return false;
        }
    }
    level = number;
    return true;
}

// A plain decimal number strictly between 0 and 1: digits with at most one point ("0.5", ".5",
// "0.25"); no sign, exponent, hexadecimal or words such as "nan".
bool parse_cutoff(const char* value, double& cutoff) {
    bool digits = false;
    bool point = false;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c >= '0' && *c <= '9') {
            digits = true;
        } else if (*c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!digits) {
        return false;
    }
    // The tool never sets a locale, so strtod reads '.' as the decimal point; it rounds
    // correctly, so the same text gives the same number everywhere.
    const double number = std::strtod(value, nullptr);
    if (!(number > 0.0 && number < 1.0)) {
        return false;
    }
    cutoff = number;
    return true;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    if (argc < 2) {
        return with_action(CommandAction::UsageError, nullptr);
    }
    const char* first = argv[1];
    if (same(first, "--help") || same(first, "-h")) {
        return with_action(CommandAction::ShowHelp, nullptr);
    }
    if (same(first, "--version")) {
        return with_action(CommandAction::ShowVersion, nullptr);
    }
    if (argc < 3) {
        return with_action(CommandAction::MissingOutput, nullptr);
    }

    CommandLine command;
    command.action = CommandAction::Convert;
    command.input_path = argv[1];
    command.output_path = argv[2];
    // The last --colorspace and --normal-map pairs, for a value the final format cannot take.
    const char* const* colorspace_pair = nullptr;
    const char* const* normal_map_pair = nullptr;
    for (int i = 3; i < argc; i += 2) {
        const char* option = argv[i];
        const bool has_value = i + 1 < argc;
        if (has_value && same(option, "--format")) {
            const char* value = argv[i + 1];
            const FormatFacts* facts = find_format_value(value);
            if (facts != nullptr) {
                command.format = facts->format;
                command.format_word = value;
            } else if (!same(value, "auto")) {  // "auto" keeps an earlier choice
                return with_action(CommandAction::InvalidFormat, value);
            }
        } else if (has_value && same(option, "--quality")) {
            // Any other word, the empty one included, silently means the default effort.
            const char* value = argv[i + 1];
            if (same(value, "fastest")) {
                command.quality = EncodeQuality::Fastest;
            } else if (same(value, "highest")) {
                command.quality = EncodeQuality::Highest;
            } else {
                command.quality = EncodeQuality::Default;
            }
        } else if (has_value && same(option, "--mips")) {
            const char* value = argv[i + 1];
            if (!parse_mips(value, command.texture.mip_levels)) {
                return invalid_value(option, value);
            }
            command.mips_word = value;
        } else if (has_value && same(option, "--colorspace")) {
            const char* value = argv[i + 1];
            if (same(value, "linear")) {
                command.texture.srgb = false;
            } else if (same(value, "srgb")) {
                command.texture.srgb = true;
            } else {
                return invalid_value(option, value);
            }
            colorspace_pair = argv + i;
        } else if (has_value && same(option, "--alpha-cutoff")) {
            const char* value = argv[i + 1];
            if (!parse_cutoff(value, command.texture.alpha_cutoff)) {
                return invalid_value(option, value);
            }
        } else if (has_value && same(option, "--normal-map")) {
            const char* value = argv[i + 1];
            if (same(value, "on")) {
                command.texture.normal_map = true;
            } else if (same(value, "off")) {
                command.texture.normal_map = false;
            } else {
                return invalid_value(option, value);
            }
            normal_map_pair = argv + i;
        } else if (has_value && same(option, "--mip-edge")) {
            const char* value = argv[i + 1];
            if (same(value, "clamp")) {
                command.texture.mip_edge = MipEdge::Clamp;
            } else if (same(value, "wrap")) {
                command.texture.mip_edge = MipEdge::Wrap;
            } else {
                return invalid_value(option, value);
            }
        } else if (has_value && same(option, "--container")) {
            const char* value = argv[i + 1];
            if (same(value, "ktx1")) {
                command.texture.container = Container::Ktx1;
            } else if (same(value, "ktx2")) {
                command.texture.container = Container::Ktx2;
            } else {
                return invalid_value(option, value);
            }
        } else if (has_value && same(option, "--zstd")) {
            const char* value = argv[i + 1];
            if (!parse_zstd_level(value, command.texture.zstd_level)) {
                return invalid_value(option, value);
            }
            command.zstd_word = value;
        } else {
            return with_action(CommandAction::UnknownOption, option);
        }
    }
    // A normal map holds vectors, not colours: there is no sRGB normal map.
    if (command.texture.normal_map && command.texture.srgb) {
        return with_action(CommandAction::NormalMapInSrgb, nullptr);
    }
    // BC4 and BC5 hold values GL has no sRGB form of, and BC4's one channel holds no normal.
    const FormatFacts& facts = format_facts(command.format);
    const char* format_word = command.format_word;
    if (command.texture.srgb && !facts.has_srgb) {
        CommandLine refused = invalid_value(colorspace_pair[0], colorspace_pair[1]);
        refused.action = CommandAction::ValueNotForFormat;
        refused.format_word = format_word;
        return refused;
    }
    if (command.texture.normal_map && !facts.holds_normal_map) {
        CommandLine refused = invalid_value(normal_map_pair[0], normal_map_pair[1]);
        refused.action = CommandAction::ValueNotForFormat;
        refused.format_word = format_word;
        return refused;
    }
    // Zstandard packs the levels of a KTX 2.0 file; KTX 1 has no place for it.
    if (command.texture.zstd_level != 0 && command.texture.container == Container::Ktx1) {
        return with_action(CommandAction::ZstdWithKtx1, command.zstd_word);
    }
    return command;
}

}  // namespace tarnwick::tools
