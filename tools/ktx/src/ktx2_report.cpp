// The KTX 2.0 words of info and validate: header, index, level index, Data Format Descriptor
// and key/value data as the file holds them, and the summary of the rules it breaks.

#include <cstdio>
#include <string>

#include "commands.h"

namespace tarnwick::ktx {

namespace {

const char* or_unknown(const char* name) { return name != nullptr ? name : "(unknown)"; }

// Keys and values are text by convention; anything else is shown escaped.
std::string printable(const std::string& bytes) {
    std::string text;
    std::size_t length = bytes.size();
    if (length > 0 && bytes[length - 1] == '\0') {
        --length;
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

unsigned long long ull(std::uint64_t n) { return static_cast<unsigned long long>(n); }

void print_header(const Ktx2File& file) {
    const Ktx2Header& h = file.header;
    std::printf("identifier             AB 4B 54 58 20 32 30 BB 0D 0A 1A 0A (KTX 2.0)\n");
    if (file.format != nullptr) {
        std::printf("vkFormat               %u %s (GL %s)\n", h.vk_format, file.format->vkName,
                    format_label(file.format->glInternalFormat).c_str());
    } else {
        std::printf("vkFormat               %u (unknown format)\n", h.vk_format);
    }
    std::printf("typeSize               %u\n", h.type_size);
    std::printf("pixelWidth             %u\n", h.pixel_width);
    std::printf("pixelHeight            %u\n", h.pixel_height);
    std::printf("pixelDepth             %u%s\n", h.pixel_depth, h.pixel_depth == 0 ? " (2D)" : "");
    std::printf("layerCount             %u%s\n", h.layer_count,
                h.layer_count == 0 ? " (not an array)" : "");
    std::printf("faceCount              %u%s\n", h.face_count,
                h.face_count == 6 ? " (cube map)" : "");
    std::printf("levelCount             %u%s\n", h.level_count,
                h.level_count == 0 ? " (level 0 stored; the rest to be generated)" : "");
    std::printf("supercompressionScheme %u %s\n", h.supercompression_scheme,
                or_unknown(ktx2_scheme_name(h.supercompression_scheme)));
    std::printf("dfdByteOffset          %u\n", h.dfd_byte_offset);
    std::printf("dfdByteLength          %u\n", h.dfd_byte_length);
    std::printf("kvdByteOffset          %u\n", h.kvd_byte_offset);
    std::printf("kvdByteLength          %u\n", h.kvd_byte_length);
    std::printf("sgdByteOffset          %llu\n", ull(h.sgd_byte_offset));
    std::printf("sgdByteLength          %llu\n", ull(h.sgd_byte_length));
}

void print_level_index(const Ktx2File& file) {
    std::printf("Level index: %zu entr%s\n", file.levels.size(),
                file.levels.size() == 1 ? "y" : "ies");
    for (std::size_t i = 0; i < file.levels.size(); ++i) {
        const Ktx2LevelEntry& level = file.levels[i];
        std::printf(
            "  level %zu: byteOffset %llu, byteLength %llu, uncompressedByteLength %llu%s\n", i,
            ull(level.byte_offset), ull(level.byte_length), ull(level.uncompressed_byte_length),
            level.inflated ? "" : " (not read)");
    }
}

void print_descriptor(const Ktx2File& file) {
    const Ktx2Descriptor& d = file.descriptor;
    if (!d.read) {
        std::printf("Data Format Descriptor: not read\n");
        return;
    }
    std::printf("Data Format Descriptor:\n");
    std::printf("  dfdTotalSize         %u\n", d.total_size);
    std::printf("  vendorId             %u%s\n", d.vendor_id, d.vendor_id == 0 ? " (Khronos)" : "");
    std::printf("  descriptorType       %u%s\n", d.descriptor_type,
                d.descriptor_type == 0 ? " (basic)" : "");
    std::printf("  versionNumber        %u%s\n", d.version_number,
                d.version_number == 2 ? " (1.3)" : "");
    std::printf("  descriptorBlockSize  %u\n", d.block_size);
    std::printf("  colorModel           %u %s\n", d.color_model,
                or_unknown(dfd_model_name(d.color_model)));
    std::printf("  colorPrimaries       %u %s\n", d.color_primaries,
                or_unknown(dfd_primaries_name(d.color_primaries)));
    std::printf("  transferFunction     %u %s\n", d.transfer_function,
                or_unknown(dfd_transfer_name(d.transfer_function)));
    std::printf("  flags                %u (%s alpha)\n", d.flags,
                (d.flags & 1) != 0 ? "premultiplied" : "straight");
    std::printf("  texelBlockDimension  %ux%ux%ux%u\n", d.texel_block_dimension[0] + 1u,
                d.texel_block_dimension[1] + 1u, d.texel_block_dimension[2] + 1u,
                d.texel_block_dimension[3] + 1u);
    std::printf("  bytesPlane0..7       %u %u %u %u %u %u %u %u\n", d.bytes_plane[0],
                d.bytes_plane[1], d.bytes_plane[2], d.bytes_plane[3], d.bytes_plane[4],
                d.bytes_plane[5], d.bytes_plane[6], d.bytes_plane[7]);
    for (std::size_t i = 0; i < d.samples.size(); ++i) {
        const Ktx2DescriptorSample& s = d.samples[i];
        std::printf(
            "  sample %zu: bits %u to %u, channel %u%s%s, position %u,%u,%u,%u, lower %u, "
            "upper 0x%08X\n",
            i, s.bit_offset, s.bit_offset + s.bit_length, s.channel_type & 0x0F,
            (s.channel_type & bimg::k_dfd_sample_linear) != 0 ? " linear" : "",
            (s.channel_type & bimg::k_dfd_sample_signed) != 0 ? " signed" : "", s.position[0],
            s.position[1], s.position[2], s.position[3], s.lower, s.upper);
    }
}

void print_key_values(const Ktx2File& file) {
    if (file.key_values.empty()) {
        std::printf("Key/value pairs: none\n");
        return;
    }
    std::printf("Key/value pairs: %zu\n", file.key_values.size());
    for (const KeyValuePair& pair : file.key_values) {
        std::printf("  %s = %s\n", printable(pair.key).c_str(), printable(pair.value).c_str());
    }
}

}  // namespace

void print_ktx2_container(const Ktx2File& file) {
    print_header(file);
    print_level_index(file);
    print_descriptor(file);
    print_key_values(file);
}

int report_ktx2_validation(const std::string& name, const Ktx2File& file) {
    if (file.header_read) {
        const Ktx2Header& h = file.header;
        const char* scheme = ktx2_scheme_name(h.supercompression_scheme);
        std::printf("%s: KTX 2.0, vkFormat %u %s, %ux%ux%u, %u mip level%s, supercompression %s\n",
                    name.c_str(), h.vk_format,
                    file.format != nullptr ? file.format->vkName : "(unknown format)",
                    h.pixel_width, h.pixel_height, h.pixel_depth, h.level_count,
                    h.level_count == 1 ? "" : "s", scheme != nullptr ? scheme : "(unknown)");
    }
    for (const Ktx2Problem& problem : file.problems) {
        std::printf("%s: %s\n", name.c_str(), problem.text.c_str());
    }
    if (file.valid()) {
        std::printf("%s: valid\n", name.c_str());
        return 0;
    }
    std::printf("%s: not valid (%zu problem%s)\n", name.c_str(), file.problems.size(),
                file.problems.size() == 1 ? "" : "s");
    return 1;
}

}  // namespace tarnwick::ktx
