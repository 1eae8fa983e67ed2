#pragma once

// Shared by the tarnwick_ktx tests: running the tool and the compiler, and KTX 1 files built
// byte by byte.

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick_testing/tool_process.h"

namespace tarnwick::ktx::ktx_testkit {

using testkit::ToolRun;

inline ToolRun run_ktx(const std::vector<std::string>& args) {
    return testkit::run_tool(TW_KTX_TOOL_PATH, args);
}

// Converts a picture with the compiler; returns the output's bytes (empty on failure).
inline bool compile(const std::string& picture, const std::string& output, const char* format) {
    const ToolRun run =
        testkit::run_tool(TW_COMPILER_PATH, {picture, output, "--format", format});
    return run.exited && run.exit_status == 0;
}

inline std::string fixture(const char* name) { return std::string(TW_TEST_DATA_DIR) + "/" + name; }
inline std::string sample(const char* name) { return std::string(TW_SAMPLES_DIR) + "/" + name; }

inline void put_word(std::string& bytes, std::size_t offset, std::uint32_t value) {
    const char word[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                          static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    bytes.replace(offset, 4, word, 4);
}

inline std::uint32_t get_word(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
    }
    return value;
}

// Offsets of the header words from offset 12, in file order.
constexpr std::size_t k_endianness = 12;
constexpr std::size_t k_gl_type = 16;
constexpr std::size_t k_gl_type_size = 20;
constexpr std::size_t k_gl_format = 24;
constexpr std::size_t k_internal_format = 28;
constexpr std::size_t k_base_format = 32;
constexpr std::size_t k_width = 36;
constexpr std::size_t k_height = 40;
constexpr std::size_t k_depth = 44;
constexpr std::size_t k_array_elements = 48;
constexpr std::size_t k_faces = 52;
constexpr std::size_t k_levels = 56;
constexpr std::size_t k_key_value_bytes = 60;

// One key/value entry: length, key, NUL, value, padding to 4 bytes.
inline std::string key_value(const std::string& key, const std::string& value) {
    std::string entry(4, '\0');
    entry += key;
    entry += '\0';
    entry += value;
    put_word(entry, 0, static_cast<std::uint32_t>(entry.size() - 4));
    entry.resize((entry.size() + 3) & ~std::size_t{3}, '\0');
    return entry;
}

// A little-endian KTX 1 file of one 2D level: header, key/value block, imageSize, payload.
inline std::string ktx_file(std::uint32_t internal_format, std::uint32_t base_format,
                            std::uint32_t width, std::uint32_t height,
                            const std::string& key_values, const std::string& payload) {
    std::string bytes = "\xAB\x4B\x54\x58\x20\x31\x31\xBB\x0D\x0A\x1A\x0A";
    bytes.resize(64, '\0');
    put_word(bytes, k_endianness, 0x04030201);
    put_word(bytes, k_gl_type_size, 1);
    put_word(bytes, k_internal_format, internal_format);
    put_word(bytes, k_base_format, base_format);
    put_word(bytes, k_width, width);
    put_word(bytes, k_height, height);
    put_word(bytes, k_faces, 1);
    put_word(bytes, k_levels, 1);
    put_word(bytes, k_key_value_bytes, static_cast<std::uint32_t>(key_values.size()));
    bytes += key_values;
    std::string size(4, '\0');
    put_word(size, 0, static_cast<std::uint32_t>(payload.size()));
    return bytes + size + payload;
}

// Two fixed BC7 blocks for a 5x3 texture: the bytes are ours, so what they decode to depends
// only on the BPTC format. The first is mode 6 with both alpha endpoints 255 (opaque), the
// second mode 5 with varying alpha.
inline std::string bc7_blocks_5x3() {
    std::string payload;
    const std::uint8_t blocks[32] = {0x40, 0xF0, 0x0F, 0xC3, 0x3C, 0x5A, 0xFF, 0xFF,
                                     0x19, 0x7E, 0xE7, 0x24, 0x42, 0x99, 0x66, 0x0F,
                                     0x20, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                     0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    payload.assign(reinterpret_cast<const char*>(blocks), sizeof blocks);
    return payload;
}

}  // namespace tarnwick::ktx::ktx_testkit
