#include <cstring>

#include "texture_encoder.h"

namespace tarnwick::tools {
namespace {

// One row per format, in the order of CompressFormat. BC4 and BC5 hold values, not colours:
// GL has no sRGB form of them. BC4's one channel cannot hold a normal.
constexpr FormatFacts k_formats[] = {
    {CompressFormat::BC7, "bc7", "BC7", true, true},
    {CompressFormat::ASTC4x4, "astc4x4", "ASTC4x4", true, true},
    {CompressFormat::BC1, "bc1", "BC1", true, true},
    {CompressFormat::BC3, "bc3", "BC3", true, true},
    {CompressFormat::BC4, "bc4", "BC4", false, false},
    {CompressFormat::BC5, "bc5", "BC5", false, true},
    {CompressFormat::ASTC5x4, "astc5x4", "ASTC5x4", true, true},
    {CompressFormat::ASTC5x5, "astc5x5", "ASTC5x5", true, true},
    {CompressFormat::ASTC6x5, "astc6x5", "ASTC6x5", true, true},
    {CompressFormat::ASTC6x6, "astc6x6", "ASTC6x6", true, true},
    {CompressFormat::ASTC8x5, "astc8x5", "ASTC8x5", true, true},
    {CompressFormat::ASTC8x6, "astc8x6", "ASTC8x6", true, true},
    {CompressFormat::ASTC8x8, "astc8x8", "ASTC8x8", true, true},
    {CompressFormat::ASTC10x5, "astc10x5", "ASTC10x5", true, true},
    {CompressFormat::ASTC10x6, "astc10x6", "ASTC10x6", true, true},
    {CompressFormat::ASTC10x8, "astc10x8", "ASTC10x8", true, true},
    {CompressFormat::ASTC10x10, "astc10x10", "ASTC10x10", true, true},
    {CompressFormat::ASTC12x10, "astc12x10", "ASTC12x10", true, true},
    {CompressFormat::ASTC12x12, "astc12x12", "ASTC12x12", true, true},
};
constexpr std::size_t k_format_count = sizeof(k_formats) / sizeof(k_formats[0]);

constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < k_format_count; ++i) {
        if (static_cast<std::size_t>(k_formats[i].format) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rows_in_order(), "k_formats is indexed by CompressFormat");

}  // namespace

const FormatFacts& format_facts(CompressFormat format) {
    const auto index = static_cast<std::size_t>(format);
    return index < k_format_count ? k_formats[index] : k_formats[0];
}

const FormatFacts* find_format_value(const char* value) {
    if (std::strcmp(value, "astc") == 0) {
        return &k_formats[static_cast<std::size_t>(CompressFormat::ASTC4x4)];
    }
    for (const FormatFacts& facts : k_formats) {
        if (std::strcmp(value, facts.value) == 0) {
            return &facts;
        }
    }
    return nullptr;
}

}  // namespace tarnwick::tools
