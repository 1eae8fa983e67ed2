// info: the header word by word, the key/value pairs, the colour space, the levels, block
// statistics (BC7 modes, BCn colour orders and palettes, ASTC constant-colour blocks) and the
// alpha of every decoded level.

#include <cstdio>
#include <string>

#include "commands.h"
#include "printable_name.h"
#include "tarnwick/log.h"
#include "texture_decode.h"

namespace tarnwick::ktx {

namespace {

const char* or_empty(const char* name) { return name != nullptr ? name : "(unknown)"; }

void print_header(const KtxFile& file) {
    const Header& h = file.header;
    std::printf("identifier             AB 4B 54 58 20 31 31 BB 0D 0A 1A 0A (KTX 1)\n");
    std::printf("endianness             0x%08X (%s)\n", h.endianness,
                file.big_endian ? "big-endian" : "little-endian");
    if (h.gl_type == 0) {
        std::printf("glType                 0 (compressed)\n");
    } else {
        std::printf("glType                 0x%04X %s\n", h.gl_type,
                    or_empty(type_name(h.gl_type)));
    }
    std::printf("glTypeSize             %u\n", h.gl_type_size);
    if (h.gl_format == 0) {
        std::printf("glFormat               0 (compressed)\n");
    } else {
        std::printf("glFormat               0x%04X %s\n", h.gl_format,
                    or_empty(base_format_name(h.gl_format)));
    }
    std::printf("glInternalFormat       %s\n", format_label(h.gl_internal_format).c_str());
    std::printf("glBaseInternalFormat   0x%04X %s\n", h.gl_base_internal_format,
                or_empty(base_format_name(h.gl_base_internal_format)));
    std::printf("pixelWidth             %u\n", h.pixel_width);
    std::printf("pixelHeight            %u\n", h.pixel_height);
    std::printf("pixelDepth             %u\n", h.pixel_depth);
    std::printf("numberOfArrayElements  %u\n", h.number_of_array_elements);
    std::printf("numberOfFaces          %u\n", h.number_of_faces);
    std::printf(
        "numberOfMipmapLevels   %u%s\n", h.number_of_mipmap_levels,
        h.number_of_mipmap_levels == 0 ? " (level 0 stored; the rest to be generated)" : "");
    std::printf("bytesOfKeyValueData    %u\n", h.bytes_of_key_value_data);
}

// Keys and values are text by convention; anything else is shown escaped.
std::string printable(const std::string& bytes) {
    std::string text;
    std::size_t length = bytes.size();
    if (length > 0 && bytes[length - 1] == '\0') {
        --length;  // the usual NUL after a text value
    }
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

void print_key_values(const KtxFile& file) {
    if (file.key_values.empty()) {
        std::printf("Key/value pairs: none\n");
        return;
    }
    std::printf("Key/value pairs: %zu\n", file.key_values.size());
    for (const KeyValuePair& pair : file.key_values) {
        std::printf("  %s = %s\n", printable(pair.key).c_str(), printable(pair.value).c_str());
    }
}

void print_levels(const KtxFile& file, bool ktx2) {
    for (const Level& level : file.levels) {
        std::printf("Level %u: %ux%u", level.index, level.width, level.height);
        if (file.header.pixel_depth != 0) {
            std::printf("x%u", level.depth);
        }
        std::printf(ktx2 ? ", uncompressedByteLength %u" : ", imageSize %u", level.image_size);
        if (file.format != nullptr && file.format->compressed) {
            std::printf(", %llu block%s (%llux%llu of %ux%u)",
                        static_cast<unsigned long long>(level.blocks), level.blocks == 1 ? "" : "s",
                        static_cast<unsigned long long>(level.blocks_across),
                        static_cast<unsigned long long>(level.blocks_down),
                        file.format->block_width, file.format->block_height);
        }
        std::printf("%s\n", level.complete ? "" : " (cut short)");
    }
    std::printf("Payload: %llu bytes in %llu-byte file\n",
                static_cast<unsigned long long>(file.payload_bytes),
                static_cast<unsigned long long>(file.file_size));
}

// The palettes of the BC4-style channel blocks: 8 values (value0 > value1) or 6 with 0 and 255.
void print_palettes(const char* label, const BcnBlockCounts& counts, int channel) {
    std::printf("%s: 8-value: %llu, 6-value: %llu\n", label,
                static_cast<unsigned long long>(counts.eight_value[channel]),
                static_cast<unsigned long long>(counts.six_value[channel]));
}

void print_bcn_statistics(const KtxFile& file, const BcnBlockCounts& counts) {
    if (is_bc1(file)) {
        std::printf("BC1 colour blocks: four-colour: %llu, three-colour: %llu\n",
                    static_cast<unsigned long long>(counts.four_colour),
                    static_cast<unsigned long long>(counts.three_colour));
    } else if (is_bc3(file)) {
        print_palettes("BC3 alpha blocks", counts, 0);
    } else if (is_bc4(file)) {
        print_palettes("BC4 blocks", counts, 0);
    } else {
        print_palettes("BC5 red blocks", counts, 0);
        print_palettes("BC5 green blocks", counts, 1);
    }
}

void print_block_statistics(const LoadedKtx& loaded) {
    const KtxFile& file = loaded.file;
    if (is_bc7(file)) {
        const Bc7ModeCounts counts = count_bc7_modes(file, loaded.data());
        std::printf("BC7 block modes:");
        for (int mode = 0; mode < 8; ++mode) {
            std::printf(" %d: %llu,", mode, static_cast<unsigned long long>(counts.modes[mode]));
        }
        std::printf(" reserved: %llu\n", static_cast<unsigned long long>(counts.modes[8]));
    } else if (is_bc1(file) || is_bc3(file) || is_bc4(file) || is_bc5(file)) {
        print_bcn_statistics(file, count_bcn_blocks(file, loaded.data()));
    } else if (is_astc(file)) {
        std::uint64_t blocks = 0;
        for (const Level& level : file.levels) {
            blocks += level.complete && level.image_size == level.expected_size ? level.blocks : 0;
        }
        std::printf("ASTC constant-colour (void-extent) blocks: %llu of %llu\n",
                    static_cast<unsigned long long>(count_astc_void_extent(file, loaded.data())),
                    static_cast<unsigned long long>(blocks));
    }
}

void print_colour_space(const KtxFile& file) {
    if (file.format == nullptr) {
        std::printf("Colour space: unknown (glInternalFormat not known)\n");
    } else {
        std::printf("Colour space: %s\n", file.format->srgb ? "sRGB" : "linear");
    }
}

// How many texels of each level are fully transparent, opaque or in between, decoded one level at
// a time.
void print_alpha(const LoadedKtx& loaded) {
    const KtxFile& file = loaded.file;
    if (!is_decodable(file)) {
        std::printf("Alpha: not decoded (not a format this tool decodes)\n");
        return;
    }
    for (std::uint32_t index = 0; index < file.levels.size(); ++index) {
        const DecodedTexture texture = decode_level(file, loaded.data(), index);
        if (!texture.ok) {
            std::printf("Level %u alpha: not decoded (%s)\n", index, texture.reason);
            continue;
        }
        std::uint64_t zero = 0, full = 0, between = 0;
        for (std::size_t i = 3; i < texture.texels.size(); i += 4) {
            const std::uint8_t alpha = texture.texels[i];
            zero += alpha == 0 ? 1 : 0;
            full += alpha == 255 ? 1 : 0;
            between += alpha != 0 && alpha != 255 ? 1 : 0;
        }
        const std::size_t texels = texture.texels.size() / 4;
        std::printf("Level %u alpha: of %llu texel%s, %llu at 255, %llu at 0, %llu in between\n",
                    index, static_cast<unsigned long long>(texels), texels == 1 ? "" : "s",
                    static_cast<unsigned long long>(full), static_cast<unsigned long long>(zero),
                    static_cast<unsigned long long>(between));
    }
}

}  // namespace

int run_info(const char* path) {
    LoadedKtx loaded;
    if (!load_ktx_with_header(path, loaded)) {
        return 1;
    }
    const KtxFile& file = loaded.file;
    std::printf("File: %s (%llu bytes)\n", tools::printable_name(path).c_str(),
                static_cast<unsigned long long>(file.file_size));
    if (loaded.is_ktx2) {
        print_ktx2_container(loaded.ktx2);
    } else {
        print_header(file);
        print_key_values(file);
    }
    print_colour_space(file);
    print_levels(file, loaded.is_ktx2);
    print_block_statistics(loaded);
    print_alpha(loaded);
    const std::size_t problems = loaded.is_ktx2 ? loaded.ktx2.problems.size() : file.problems.size();
    if (problems != 0) {
        std::printf("This file breaks %zu %s rule%s; run validate for the list\n", problems,
                    loaded.is_ktx2 ? "KTX 2.0" : "KTX 1", problems == 1 ? "" : "s");
    }
    return 0;
}

}  // namespace tarnwick::ktx
