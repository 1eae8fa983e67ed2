// Golden decode cases: the worked example and test vectors of the BPTC format reference
// (cross-checked there against an independent decoder), plus the reserved block.
#include <gtest/gtest.h>

#include <cstdint>

#include "bc7/bc7.h"

namespace tarnwick::bc7 {
namespace {

// Checks decode_block against fixed data in two tests. The first walks a table of blocks paired
// with the 64 bytes each must decode to, and compares them byte for byte. The second feeds a block
// with no mode bit set and checks both the false return and the cleared output. The tests share no
// state, so they can run in any order.
struct GoldenBlock {
    const char* name;
    std::uint8_t block[16];
    // Sixteen texels of four channel bytes with alpha last, so byte i belongs to texel i / 4 and
    // channel i % 4.
    std::uint8_t texels[64];
};

// Each name restates what the block's leading bits hold, and the lowest set bit of byte 0 gives
// the mode. In the first entry 0x8e is 10001110 in binary: bit 1 is the lowest set, so mode 1, and
// the six bits above it are 0x8e >> 2 = 35, the partition. In the mode 4 entry 0xd0 has bit 4
// lowest, then rotation 2 in bits 5 and 6 and index selection 1 in bit 7. Keep name and bytes in
// step when adding an entry.
constexpr GoldenBlock k_golden[] = {
    {"mode 1, partition 35",
     {0x8e, 0x1b, 0x6b, 0x67, 0x34, 0x01, 0x79, 0x61, 0xfe, 0x24, 0x38, 0x33, 0x5b, 0xd7, 0x74, 0x99},
     {
          127, 155, 160, 255, 137, 128, 174, 255, 116, 112,  39, 255, 149,  96,  46, 255,
          118, 182, 147, 255, 137, 128, 174, 255, 168,  88,  50, 255, 133, 104,  43, 255,
          168,  88,  50, 255, 184,  80,  53, 255, 137, 128, 174, 255, 127, 155, 160, 255,
          100, 120,  36, 255, 184,  80,  53, 255, 167,  43, 216, 255, 148,  97, 189, 255,
     }},
    {"mode 2, partition 6",
     {0x34, 0xfc, 0xc5, 0x2d, 0x80, 0x7f, 0xf2, 0x3a, 0xee, 0x31, 0x99, 0x3f, 0x00, 0x4e, 0x1c, 0x22},
     {
          247, 255, 123, 255, 247, 255, 123, 255,   8,  57, 255, 255,   8,  57, 255, 255,
          189,  57,  99, 255, 228, 190, 115, 255,   3,  96,  84, 255,   8,  57, 255, 255,
          137, 128, 187, 255, 107,  90, 206, 255, 198, 206, 148, 255, 198, 206, 148, 255,
          168, 168, 167, 255, 198, 206, 148, 255, 168, 168, 167, 255, 198, 206, 148, 255,
     }},
    {"mode 4, rotation 2, index selection 1",
     {0xd0, 0x53, 0x87, 0xc2, 0xde, 0x01, 0x2a, 0x16, 0xaf, 0x6e, 0x4b, 0x40, 0xf1, 0xc6, 0xa1, 0xba},
     {
          164,  28, 102,  13, 164,  61, 102,  13, 164,  61, 102,  13, 156,  28,  99,   8,
          190, 130, 113,  27, 172,  97, 106,  17, 190,  28, 113,  27, 214,  97, 123,  41,
          206, 130, 120,  36, 156,  61,  99,   8, 214,  61, 123,  41, 156,  61,  99,   8,
          172, 130, 106,  17, 198,  61, 116,  32, 206, 130, 120,  36, 198,  97, 116,  32,
     }},
    {"mode 5, rotation 1",
     {0x60, 0xb7, 0x10, 0x62, 0xb2, 0x55, 0xe3, 0x87, 0xdd, 0xd9, 0x2e, 0xaf, 0xce, 0x31, 0x53, 0xb3},
     {
          198,  23, 193,  96,  97,  38, 213,  66, 248,  31, 203,  80,  97,  38, 213,  66,
          198,  16, 183, 110, 248,  38, 213,  66,  97,  31, 203,  80, 248,  23, 193,  96,
           97,  38, 213,  66, 248,  23, 193,  96, 198,  23, 193,  96, 198,  31, 203,  80,
           97,  38, 213,  66, 248,  23, 193,  96,  97,  23, 193,  96, 147,  23, 193,  96,
     }},
    {"mode 6",
     {0x40, 0x99, 0xe3, 0x89, 0xe3, 0x82, 0xff, 0x16, 0x22, 0x77, 0x39, 0xf0, 0xd4, 0x32, 0xb9, 0x9f},
     {
           96, 155, 185, 241,  90, 152, 185, 224,  66, 136, 188, 156,  66, 136, 188, 156,
           57, 131, 189, 129,  85, 149, 186, 211, 100, 158, 184, 254,  28, 112, 192,  44,
           81, 146, 186, 198,  38, 118, 191,  74,  90, 152, 185, 224,  85, 149, 186, 211,
           57, 131, 189, 129,  47, 124, 190, 100,  28, 112, 192,  44,  57, 131, 189, 129,
     }},
    {"mode 7, partition 17",
     {0x80, 0x11, 0x41, 0x7d, 0xca, 0x57, 0x10, 0x33, 0x62, 0x8d, 0xf0, 0x6b, 0x1f, 0xc7, 0xe3, 0xb8},
     {
           46, 140,  84,  21, 158,  69,  93, 174, 239,  44,  20, 255, 239,  44,  20, 255,
           65, 121,  48,   8,  46, 140,  84,  21,  36, 150, 101,  28, 158,  69,  93, 174,
           65, 121,  48,   8,  36, 150, 101,  28,  55, 131,  65,  15,  65, 121,  48,   8,
           36, 150, 101,  28,  55, 131,  65,  15,  65, 121,  48,   8,  55, 131,  65,  15,
     }},
};

TEST(Bc7Decoder, MatchesGoldenVectors) {
    for (const GoldenBlock& golden : k_golden) {
        SCOPED_TRACE(golden.name);
        std::uint8_t tile[64];
        // Ends the test on failure, since tile starts uninitialised and comparing it would mean
        // nothing.
        ASSERT_TRUE(decode_block(golden.block, tile));
        for (int i = 0; i < 64; ++i) {
            // A mismatch doesn't stop the loop, so one run lists every wrong channel of the block.
            EXPECT_EQ(tile[i], golden.texels[i]) << "texel " << i / 4 << " channel " << i % 4;
        }
    }
}

TEST(Bc7Decoder, ReservedBlockIsTransparentBlack) {
    std::uint8_t block[16];
    // The cast wraps modulo 256 (i = 10 gives 260, stored as 4). None of the sixteen bytes comes
    // out zero, so the block has plenty of set bits beyond byte 0.
    for (int i = 0; i < 16; ++i) block[i] = static_cast<std::uint8_t>(0x5a + 17 * i);
    // Clears all eight possible mode bits, which makes the block reserved whatever the other bytes
    // hold.
    block[0] = 0;
    std::uint8_t tile[64];
    // A nonzero fill, so that bytes the decoder left unwritten would fail the zero check below.
    for (std::uint8_t& t : tile) t = 0xcd;
    EXPECT_FALSE(decode_block(block, tile));
    // The output must be written even though the call returns false.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(tile[i], 0) << i;
}

}  // namespace
}  // namespace tarnwick::bc7
