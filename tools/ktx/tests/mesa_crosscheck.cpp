// Cross-checks the inspector's decoders against Mesa's, the second decoder of every block format
// the inspector reads: the same blocks go through decode_level (as `tarnwick_ktx decode` runs
// them) and through Mesa's software renderer (llvmpipe, Debian's libgl1-mesa-dri), uploaded with
// glCompressedTexImage2D and read back as RGBA8 with glGetTexImage, in a surfaceless EGL context.
// Sets per BCn format: random blocks (every S3TC colour order, every RGTC palette, every index)
// with extreme endpoints mixed in, on a texture whose sides are no multiple of the block; every
// endpoint pair (the sweep); and every block our encoders write for the sample pictures. ASTC,
// every 2D block size linear and sRGB: the blocks astc-encoder writes for the samples.
// sRGB forms are read back as stored, as the inspector decodes them.
//
// Usage: ktx_mesa_crosscheck <samples dir>. Exit status 0 when every texel agrees, or differs
// only where and as Mesa's rounding (below) explains; 1 on any other difference or failure; 77
// (skipped, with the reason) when no OpenGL context can be made.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "block_files.h"
#include "ktx_reader.h"
#include "texture_decode.h"

namespace tarnwick::ktx::ktx_testkit {
namespace {

constexpr int k_skipped = 77;

struct GlContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    PFNGLCOMPRESSEDTEXIMAGE2DPROC compressed_tex_image_2d = nullptr;
    std::string renderer;
    std::string extensions;
};

// A desktop OpenGL context on Mesa's surfaceless platform: no window system, no device needed.
bool open_context(GlContext& gl, std::string& reason) {
    const auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_platform_display == nullptr) {
        reason = "EGL has no eglGetPlatformDisplayEXT";
        return false;
    }
    gl.display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (gl.display == EGL_NO_DISPLAY || eglInitialize(gl.display, &major, &minor) != EGL_TRUE) {
        reason = "no surfaceless EGL display (Mesa's libegl-mesa0 missing?)";
        return false;
    }
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        reason = "EGL cannot bind desktop OpenGL";
        return false;
    }
    gl.context = eglCreateContext(gl.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (gl.context == EGL_NO_CONTEXT ||
        eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, gl.context) != EGL_TRUE) {
        reason = "no OpenGL context without a surface";
        return false;
    }
    gl.compressed_tex_image_2d = reinterpret_cast<PFNGLCOMPRESSEDTEXIMAGE2DPROC>(
        eglGetProcAddress("glCompressedTexImage2D"));
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (gl.compressed_tex_image_2d == nullptr || renderer == nullptr || extensions == nullptr) {
        reason = "the OpenGL context answers no queries";
        return false;
    }
    gl.renderer = renderer;
    gl.extensions = std::string(" ") + extensions + " ";
    return true;
}

// The display stays initialised: eglTerminate unloads Mesa's driver while it still holds a few
// allocations, which LeakSanitizer then reports against an unknown module. The process ends
// right after.
void close_context(GlContext& gl) {
    if (gl.display != EGL_NO_DISPLAY) {
        eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (gl.context != EGL_NO_CONTEXT) {
            eglDestroyContext(gl.display, gl.context);
        }
    }
}

bool has_extension(const GlContext& gl, const char* name) {
    return gl.extensions.find(std::string(" ") + name + " ") != std::string::npos;
}

// The extension that must be there for Mesa to decode format.
const char* needed_extension(const BlockFormat& format) {
    if (is_astc_code(format.code)) {
        return "GL_KHR_texture_compression_astc_ldr";
    }
    if (format.code == 0x8DBB || format.code == 0x8DBD) {
        return "GL_ARB_texture_compression_rgtc";
    }
    if (format.code >= 0x8C4C && format.code <= 0x8C4F) {
        return "GL_EXT_texture_sRGB";
    }
    return "GL_EXT_texture_compression_s3tc";
}

// Mesa's decode of one image of blocks as RGBA8 rows, top row (t = 0) first as uploaded.
bool mesa_decode(const GlContext& gl, const BlockFormat& format, const Bytes& payload,
                 std::uint32_t width, std::uint32_t height, Bytes& texels, std::string& reason) {
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    gl.compressed_tex_image_2d(GL_TEXTURE_2D, 0, format.code, static_cast<GLsizei>(width),
                               static_cast<GLsizei>(height), 0,
                               static_cast<GLsizei>(payload.size()), payload.data());
    GLenum error = glGetError();
    if (error == GL_NO_ERROR) {
        texels.assign(std::size_t{width} * height * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        error = glGetError();
    }
    glDeleteTextures(1, &texture);
    if (error != GL_NO_ERROR) {
        char text[64];
        std::snprintf(text, sizeof text, "OpenGL error 0x%04X", error);
        reason = text;
        return false;
    }
    return true;
}

// Extreme endpoint pairs: both orders of the ends of the range, and two kinds of equal ends.
constexpr std::uint8_t k_extremes[4][2] = {{0x00, 0xFF}, {0xFF, 0x00}, {0x00, 0x00}, {0xFF, 0xFF}};

// An S3TC colour block's two 16-bit endpoints (bytes 0-3).
void set_colour_ends(std::uint8_t* colour, const std::uint8_t* pair) {
    colour[0] = colour[1] = pair[0];
    colour[2] = colour[3] = pair[1];
}

// An RGTC channel block's two 8-bit endpoints (bytes 0-1).
void set_channel_ends(std::uint8_t* channel, const std::uint8_t* pair) {
    channel[0] = pair[0];
    channel[1] = pair[1];
}

// Random blocks; one in four gets extreme endpoints, so that the edge cases of every palette
// are certainly there.
Bytes random_blocks(const BlockFormat& format, std::size_t blocks, std::uint64_t seed) {
    Bytes payload(blocks * format.block_bytes);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::uint8_t& byte : payload) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    for (std::size_t block = 0; block < blocks; block += 4) {
        std::uint8_t* b = &payload[block * format.block_bytes];
        const std::uint8_t* pair = k_extremes[(block / 4) % 4];
        switch (format.code) {
            case 0x83F3:  // BC3: alpha, then colour
            case 0x8C4F:
                set_channel_ends(b, pair);
                set_colour_ends(b + 8, pair);
                break;
            case 0x8DBB:  // BC4
                set_channel_ends(b, pair);
                break;
            case 0x8DBD:  // BC5: red, then green
                set_channel_ends(b, pair);
                set_channel_ends(b + 8, k_extremes[(block / 4 + 1) % 4]);
                break;
            default:  // BC1
                set_colour_ends(b, pair);
                break;
        }
    }
    return payload;
}

// Where Mesa may differ from us, and what it gives there. Every texel must agree exactly except
// in the palette entries a block interpolates between its endpoints: there Mesa's llvmpipe
// weighs the 8-bit endpoints with an 8-bit weight w = floor(255 j / n) and truncates,
//   entry j of n = (e0 (256 - w) + e1 w) >> 8
// (S3TC four-colour entries j = 1, 2 of n = 3; RGTC entries j = 1..6 of 7, or 1..4 of 5), and
// takes the rounded mean (e0 + e1 + 1) >> 1 for BC1's three-colour entry; we round each entry
// to nearest. Mesa must give exactly that rule, and we must lie within k_palette_bound of it.
// Exhaustive over every 5- and 6-bit S3TC endpoint pair and every RGTC pair (the sweep sets),
// the two roundings part by at most 1 for S3TC and 2 for RGTC (Mesa's weight is up to 1/256
// short, and its truncation loses up to one more step).
constexpr int k_colour_bound = 1;
constexpr int k_channel_bound = 2;

int mesa_lerp(int e0, int e1, int j, int n) {
    const int w = 255 * j / n;
    return (e0 * (256 - w) + e1 * w) >> 8;
}

// Per channel of one texel: whether it is an interpolated entry, Mesa's value there, and how far
// we may be from it.
struct Expected {
    bool interpolated[4] = {};
    int mesa[4] = {};
    int bound[4] = {};
};

// An S3TC colour block (8 bytes): 5:6:5 endpoints widened by repeating their top bits.
void expect_colour(const std::uint8_t* block, std::uint32_t texel, bool always_four,
                   Expected& expected) {
    const unsigned c0 = block[0] | unsigned{block[1]} << 8;
    const unsigned c1 = block[2] | unsigned{block[3]} << 8;
    const unsigned index = (block[4 + texel / 4] >> (2 * (texel % 4))) & 3;
    if (index < 2 || (!always_four && c0 <= c1 && index == 3)) {
        return;  // an endpoint, or three-colour black
    }
    const auto widen = [](unsigned c, int channel) {
        const int bits[3] = {5, 6, 5};
        const int shift[3] = {11, 5, 0};
        const int v = static_cast<int>(c >> shift[channel]) & ((1 << bits[channel]) - 1);
        return (v << (8 - bits[channel])) | (v >> (2 * bits[channel] - 8));
    };
    for (int channel = 0; channel < 3; ++channel) {
        const int e0 = widen(c0, channel);
        const int e1 = widen(c1, channel);
        expected.interpolated[channel] = true;
        expected.bound[channel] = k_colour_bound;
        expected.mesa[channel] =
            always_four || c0 > c1 ? mesa_lerp(e0, e1, index - 1, 3) : (e0 + e1 + 1) >> 1;
    }
}

// An RGTC channel block (8 bytes) that fills channel.
void expect_channel(const std::uint8_t* block, std::uint32_t texel, int channel,
                    Expected& expected) {
    const int a0 = block[0];
    const int a1 = block[1];
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) {
        bits |= std::uint64_t{block[2 + i]} << (8 * i);
    }
    const int index = static_cast<int>(bits >> (3 * texel)) & 7;
    const int n = a0 > a1 ? 7 : 5;
    if (index < 2 || index - 1 >= n) {
        return;  // an endpoint, or the 6-value palette's 0 and 255
    }
    expected.interpolated[channel] = true;
    expected.bound[channel] = k_channel_bound;
    expected.mesa[channel] = mesa_lerp(a0, a1, index - 1, n);
}

Expected expect_texel(const BlockFormat& format, const std::uint8_t* block, std::uint32_t texel) {
    Expected expected;
    switch (format.code) {
        case 0x83F3:  // BC3: alpha, then a colour block that always has four colours
        case 0x8C4F:
            expect_channel(block, texel, 3, expected);
            expect_colour(block + 8, texel, true, expected);
            break;
        case 0x8DBB:
            expect_channel(block, texel, 0, expected);
            break;
        case 0x8DBD:
            expect_channel(block, texel, 0, expected);
            expect_channel(block + 8, texel, 1, expected);
            break;
        default:
            expect_colour(block, texel, false, expected);
            break;
    }
    return expected;
}

struct Tally {
    int sets = 0;
    int failures = 0;
};

struct SetResult {
    std::uint64_t texels = 0;
    std::uint64_t unexplained = 0;  // differ where the rule says nothing, or beyond it
    std::uint64_t rounding = 0;     // differ only in interpolated entries, within the bound
    int largest_rounding = 0;
};

std::string block_hex(const Bytes& payload, std::size_t block, std::uint32_t bytes) {
    std::string hex;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X", payload[block * bytes + i]);
        hex += two;
    }
    return hex;
}

// Our texels against Mesa's: BCn by the rule above; ASTC exactly for sRGB, and within 1 for
// the linear profile, whose entries are 16-bit UNORM values that astc-encoder rounds to 8 bits
// and Mesa does not (the LDR profile leaves that conversion to the implementation).
SetResult compare_texels(const BlockFormat& format, const Bytes& payload, std::uint32_t width,
                         const Bytes& ours, const Bytes& theirs) {
    SetResult result;
    result.texels = theirs.size() / 4;
    const bool astc = is_astc_code(format.code);
    const bool astc_linear = astc && format.code <= 0x93BD;
    const std::size_t across = (width + format.block_width - 1) / format.block_width;
    for (std::size_t texel = 0; texel < result.texels; ++texel) {
        const std::uint8_t* a = &ours[4 * texel];
        const std::uint8_t* b = &theirs[4 * texel];
        if (std::memcmp(a, b, 4) == 0) {
            continue;
        }
        const std::uint32_t x = static_cast<std::uint32_t>(texel % width);
        const std::uint32_t y = static_cast<std::uint32_t>(texel / width);
        const std::size_t block = y / format.block_height * across + x / format.block_width;
        Expected expected;
        if (astc_linear) {
            for (int c = 0; c < 4; ++c) {
                expected.interpolated[c] = true;
                expected.mesa[c] = b[c];
                expected.bound[c] = 1;
            }
        } else if (!astc) {
            expected =
                expect_texel(format, &payload[block * format.block_bytes], x % 4 + 4 * (y % 4));
        }
        bool explained = true;
        for (int c = 0; c < 4; ++c) {
            const int d = a[c] > b[c] ? a[c] - b[c] : b[c] - a[c];
            if (d == 0) {
                continue;
            }
            if (!expected.interpolated[c] || expected.mesa[c] != b[c] || d > expected.bound[c]) {
                explained = false;
            } else if (d > result.largest_rounding) {
                result.largest_rounding = d;
            }
        }
        if (explained) {
            ++result.rounding;
            continue;
        }
        if (result.unexplained < 4) {
            std::printf("  texel %u,%u: ours %u,%u,%u,%u, Mesa %u,%u,%u,%u (block %s)\n", x, y,
                        a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3],
                        block_hex(payload, block, format.block_bytes).c_str());
        }
        ++result.unexplained;
    }
    return result;
}

// One set through both decoders; prints one line, and the first few unexplained texels.
void check_set(const GlContext& gl, const BlockFormat& format, const std::string& name,
               const Bytes& payload, std::uint32_t width, std::uint32_t height, Tally& tally) {
    ++tally.sets;
    const std::string bytes = ktx_levels(format, width, height, {payload});
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const KtxFile file = read_ktx(data, bytes.size());
    const DecodedTexture ours = decode_level(file, data, 0);
    Bytes theirs;
    std::string reason;
    if (!file.valid() || !ours.ok) {
        std::printf("FAIL %s %s: the inspector does not decode it (%s)\n", format.label.c_str(),
                    name.c_str(), file.valid() ? ours.reason : file.problems[0].text.c_str());
        ++tally.failures;
        return;
    }
    if (!mesa_decode(gl, format, payload, width, height, theirs, reason)) {
        std::printf("FAIL %s %s: Mesa refused the blocks (%s)\n", format.label.c_str(),
                    name.c_str(), reason.c_str());
        ++tally.failures;
        return;
    }
    const SetResult result = compare_texels(format, payload, width, ours.texels, theirs);
    std::printf(
        "%s%s %s: %ux%u, %llu of %llu texels differ by rounding (at most %d), %llu "
        "otherwise\n",
        result.unexplained != 0 ? "FAIL " : "", format.label.c_str(), name.c_str(), width, height,
        static_cast<unsigned long long>(result.rounding),
        static_cast<unsigned long long>(result.texels), result.largest_rounding,
        static_cast<unsigned long long>(result.unexplained));
    tally.failures += result.unexplained != 0 ? 1 : 0;
}

// Every endpoint pair. S3TC: all 64 x 64 pairs of 6-bit green, with red and blue the top 5 bits
// of the same values (so every 5-bit pair too), both orders and equal ends; indices 0-3 in every
// row. RGTC: all 256 x 256 pairs in every channel block; indices 0-7 twice. One block a pair.
Bytes endpoint_sweep(const BlockFormat& format, std::uint32_t& width, std::uint32_t& height) {
    const bool rgtc_only = format.code == 0x8DBB || format.code == 0x8DBD;
    const std::uint32_t pairs = rgtc_only ? 65536 : 4096;
    width = height = rgtc_only ? 1024 : 256;
    Bytes payload(std::size_t{pairs} * format.block_bytes);
    for (std::uint32_t pair = 0; pair < pairs; ++pair) {
        std::uint8_t* b = &payload[std::size_t{pair} * format.block_bytes];
        const auto channel_block = [](std::uint8_t* channel, std::uint32_t p) {
            channel[0] = static_cast<std::uint8_t>(p >> 8);
            channel[1] = static_cast<std::uint8_t>(p);
            std::uint64_t bits = 0;
            for (int texel = 0; texel < 16; ++texel) {
                bits |= std::uint64_t(texel % 8) << (3 * texel);
            }
            for (int i = 0; i < 6; ++i) {
                channel[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
            }
        };
        const auto colour_block = [](std::uint8_t* colour, std::uint32_t p) {
            const unsigned g0 = p >> 6, g1 = p & 63;
            const unsigned c0 = (g0 >> 1) << 11 | g0 << 5 | g0 >> 1;
            const unsigned c1 = (g1 >> 1) << 11 | g1 << 5 | g1 >> 1;
            colour[0] = static_cast<std::uint8_t>(c0);
            colour[1] = static_cast<std::uint8_t>(c0 >> 8);
            colour[2] = static_cast<std::uint8_t>(c1);
            colour[3] = static_cast<std::uint8_t>(c1 >> 8);
            for (int row = 0; row < 4; ++row) {
                colour[4 + row] = 0xE4;  // indices 0, 1, 2, 3
            }
        };
        switch (format.code) {
            case 0x83F3:
            case 0x8C4F:
                channel_block(b, pair * 16 % 65536 + pair / 4096);
                colour_block(b + 8, pair);
                break;
            case 0x8DBB:
                channel_block(b, pair);
                break;
            case 0x8DBD:
                channel_block(b, pair);
                channel_block(b + 8, 65535 - pair);
                break;
            default:
                colour_block(b, pair);
                break;
        }
    }
    return payload;
}

int run(const std::string& samples) {
    GlContext gl;
    std::string reason;
    if (!open_context(gl, reason)) {
        std::printf("SKIPPED: no OpenGL context: %s\n", reason.c_str());
        close_context(gl);
        return k_skipped;
    }
    std::printf("Mesa renderer: %s\n", gl.renderer.c_str());
    const char* const names[] = {"horse.png", "cell.png", "microaneurysms.png"};
    std::vector<Picture> pictures;
    for (const char* name : names) {
        Picture picture;
        if (!testkit::load_picture(samples + "/" + name, picture)) {
            std::printf("FAIL: cannot read the sample %s/%s\n", samples.c_str(), name);
            close_context(gl);
            return 1;
        }
        pictures.push_back(picture);
    }
    Tally tally;
    for (const BlockFormat& format : block_formats()) {
        if (!has_extension(gl, needed_extension(format))) {
            std::printf("FAIL %s: Mesa does not offer %s\n", format.label.c_str(),
                        needed_extension(format));
            ++tally.failures;
            continue;
        }
        if (!is_astc_code(format.code)) {
            // 254x126: 64x32 blocks, the last column and row cut short.
            check_set(gl, format, "random blocks", random_blocks(format, 64 * 32, format.code), 254,
                      126, tally);
            std::uint32_t width = 0, height = 0;
            const Bytes sweep = endpoint_sweep(format, width, height);
            check_set(gl, format, "endpoint sweep", sweep, width, height, tally);
        }
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const Picture& picture = pictures[i];
            const Bytes payload = encode_payload(format, picture);
            if (payload.empty()) {
                std::printf("FAIL %s: the encoder failed on %s\n", format.label.c_str(), names[i]);
                ++tally.failures;
                continue;
            }
            check_set(gl, format, std::string(names[i]) + " blocks", payload, picture.width,
                      picture.height, tally);
        }
    }
    close_context(gl);
    std::printf("%d sets, %d with unexplained differences or failures\n", tally.sets,
                tally.failures);
    return tally.failures == 0 && tally.sets != 0 ? 0 : 1;
}

}  // namespace
}  // namespace tarnwick::ktx::ktx_testkit

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: ktx_mesa_crosscheck <samples dir>\n");
        return 2;
    }
    return tarnwick::ktx::ktx_testkit::run(argv[1]);
}
