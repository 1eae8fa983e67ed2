#pragma once

// The colours and values a block's endpoints stand for, shared by the decoders and by the
// encoders' error measure, so that what is fitted is exactly what is read back.
//
// BC1 (EXT_texture_compression_s3tc): a 5:6:5 endpoint widens to 8 bits by bit replication.
// With c0 > c1 (as 16-bit numbers) the palette is c0, c1, (2 c0 + c1) / 3 and (c0 + 2 c1) / 3;
// otherwise c0, c1, (c0 + c1) / 2 and black. Each third and half is rounded to the nearest
// integer per channel, a half up: (2a + b + 1) / 3 and (a + b + 1) / 2 in integers. Both are
// symmetric in their two endpoints, so a palette depends only on the pair, not on its order.
//
// BC4 (ARB_texture_compression_rgtc, UNORM): with r0 > r1 the eight values are r0, r1 and
// (k r0 + (7 - k) r1) / 7 for k = 6 .. 1; otherwise r0, r1, (k r0 + (5 - k) r1) / 5 for
// k = 4 .. 1, then 0 and 255. Each rounded to the nearest integer (sevenths and fifths never
// tie): (x + 3) / 7 and (x + 2) / 5.

#include <cstdint>

namespace tarnwick::bcn {

constexpr int expand5(int code) { return (code << 3) | (code >> 2); }
constexpr int expand6(int code) { return (code << 2) | (code >> 4); }
constexpr int third(int near, int far) { return (2 * near + far + 1) / 3; }
constexpr int half(int a, int b) { return (a + b + 1) / 2; }

// A 5:6:5 colour as its three codes.
struct Rgb565 {
    int r;
    int g;
    int b;
};

constexpr std::uint16_t pack565(const Rgb565& c) {
    return static_cast<std::uint16_t>((c.r << 11) | (c.g << 5) | c.b);
}
constexpr Rgb565 unpack565(std::uint16_t v) { return {v >> 11, (v >> 5) & 63, v & 31}; }

// The four BC1 palette entries of (c0, c1) as read from a block, RGB per entry; `four` forces
// the four-colour form (the colour block of BC3 ignores the order of its endpoints). Entry 3 of
// the three-colour form is black; its alpha is the caller's business.
inline void bc1_palette(std::uint16_t c0, std::uint16_t c1, bool four, int rgb[4][3]) {
    const Rgb565 a = unpack565(c0);
    const Rgb565 b = unpack565(c1);
    const int ea[3] = {expand5(a.r), expand6(a.g), expand5(a.b)};
    const int eb[3] = {expand5(b.r), expand6(b.g), expand5(b.b)};
    for (int c = 0; c < 3; ++c) {
        rgb[0][c] = ea[c];
        rgb[1][c] = eb[c];
        if (four) {
            rgb[2][c] = third(ea[c], eb[c]);
            rgb[3][c] = third(eb[c], ea[c]);
        } else {
            rgb[2][c] = half(ea[c], eb[c]);
            rgb[3][c] = 0;
        }
    }
}

// The eight BC4 values of (r0, r1), by index.
inline void bc4_palette(int r0, int r1, int values[8]) {
    values[0] = r0;
    values[1] = r1;
    if (r0 > r1) {
        for (int k = 1; k <= 6; ++k) values[1 + k] = ((7 - k) * r0 + k * r1 + 3) / 7;
    } else {
        for (int k = 1; k <= 4; ++k) values[1 + k] = ((5 - k) * r0 + k * r1 + 2) / 5;
        values[6] = 0;
        values[7] = 255;
    }
}

}  // namespace tarnwick::bcn
