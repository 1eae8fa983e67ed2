// Writes BC7 blocks for the cross-check against Pillow's BC7 decoder: each set goes to a DDS
// file (DX10 header, DXGI_FORMAT_BC7_UNORM) beside a raw file of the texels our decoder gives
// for it (4 bytes per texel, row by row). Sets: random blocks of every mode with every
// partition, rotation and index selection, plus reserved blocks; and every block the encoder
// writes for each sample picture.
//
// Usage: bc7_pillow_blocks <samples dir> <output dir>; prints one line per set written.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bc7/bc7.h"
#include "tarnwick_testing/payload_codecs.h"
#include "tarnwick_testing/picture.h"

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// DDS with a DX10 header for a picture of bw x bh BC7 blocks.
std::vector<std::uint8_t> dds_file(int bw, int bh, const std::vector<std::uint8_t>& blocks) {
    std::vector<std::uint8_t> out;
    put32(out, 0x20534444u);  // "DDS "
    put32(out, 124);          // header size
    put32(out, 0x1u | 0x2u | 0x4u | 0x1000u |
                   0x80000u);  // caps, height, width, pixel format, linear size
    put32(out, static_cast<std::uint32_t>(4 * bh));
    put32(out, static_cast<std::uint32_t>(4 * bw));
    put32(out, static_cast<std::uint32_t>(blocks.size()));
    put32(out, 0);  // depth
    put32(out, 1);  // mip levels
    for (int i = 0; i < 11; ++i) put32(out, 0);
    put32(out, 32);           // pixel format size
    put32(out, 0x4u);         // DDPF_FOURCC
    put32(out, 0x30315844u);  // "DX10"
    for (int i = 0; i < 5; ++i) put32(out, 0);
    put32(out, 0x1000u);  // DDSCAPS_TEXTURE
    for (int i = 0; i < 4; ++i) put32(out, 0);
    put32(out, 98);  // DXGI_FORMAT_BC7_UNORM
    put32(out, 3);   // D3D10_RESOURCE_DIMENSION_TEXTURE2D
    put32(out, 0);
    put32(out, 1);  // array size
    put32(out, 0);
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Writes <name>.dds and <name>.rgba (our decode) for blocks laid out bw per row.
bool write_set(const std::string& dir, const std::string& name, int bw,
               const std::vector<std::uint8_t>& blocks) {
    const int count = static_cast<int>(blocks.size() / 16);
    const int bh = (count + bw - 1) / bw;
    std::vector<std::uint8_t> padded = blocks;
    // Pad the last row with copies of the first block.
    while (static_cast<int>(padded.size() / 16) < bw * bh) {
        padded.insert(padded.end(), blocks.begin(), blocks.begin() + 16);
    }
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(bw) * bh * 16 * 4);
    std::uint8_t tile[64];
    for (int b = 0; b < bw * bh; ++b) {
        tarnwick::bc7::decode_block(&padded[16 * static_cast<std::size_t>(b)], tile);
        const int bx = b % bw, by = b / bw;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                const std::size_t at =
                    4 * ((static_cast<std::size_t>(by) * 4 + y) * bw * 4 + bx * 4 + x);
                for (int c = 0; c < 4; ++c) texels[at + c] = tile[4 * (x + 4 * y) + c];
            }
        }
    }
    if (!write_file(dir + "/" + name + ".dds", dds_file(bw, bh, padded)) ||
        !write_file(dir + "/" + name + ".rgba", texels)) {
        std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
        return false;
    }
    std::printf("%s %d %d\n", name.c_str(), 4 * bw, 4 * bh);
    return true;
}

struct Rng {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

// Random blocks: for every mode, every value of its partition, rotation and selection
// fields, several blocks with random remaining bits; then reserved blocks (byte 0 zero).
std::vector<std::uint8_t> random_blocks() {
    static const int k_field_bits[8] = {4, 6, 6, 6, 3, 2, 0, 6};  // partition or rotation+selection
    Rng rng{12345};
    std::vector<std::uint8_t> blocks;
    for (int mode = 0; mode < 8; ++mode) {
        const int values = 1 << k_field_bits[mode];
        const int per_value = mode == 6 ? 4096 : 64;
        for (int v = 0; v < values; ++v) {
            for (int r = 0; r < per_value; ++r) {
                std::uint8_t block[16];
                for (std::uint8_t& b : block) b = static_cast<std::uint8_t>(rng.next() >> 7);
                // Mode bits (mode zeros then a one), then the field value, then random bits.
                std::uint32_t low = (1u << mode) | (static_cast<std::uint32_t>(v) << (mode + 1));
                const int fixed = mode + 1 + k_field_bits[mode];
                const std::uint32_t keep = ~((1u << fixed) - 1u);
                const std::uint32_t head = block[0] | (block[1] << 8);
                const std::uint32_t merged = (head & keep) | low;
                block[0] = static_cast<std::uint8_t>(merged);
                block[1] = static_cast<std::uint8_t>(merged >> 8);
                blocks.insert(blocks.end(), block, block + 16);
            }
        }
    }
    for (int r = 0; r < 256; ++r) {
        std::uint8_t block[16];
        for (std::uint8_t& b : block) b = static_cast<std::uint8_t>(rng.next() >> 7);
        block[0] = 0;
        blocks.insert(blocks.end(), block, block + 16);
    }
    return blocks;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bc7_pillow_blocks <samples dir> <output dir>\n");
        return 2;
    }
    const std::string samples = argv[1], out = argv[2];
    if (!write_set(out, "random", 64, random_blocks())) return 1;
    for (const char* name : {"retina.jpg", "horse.png", "cell.png", "microaneurysms.png"}) {
        tarnwick::testkit::Picture pic;
        if (!tarnwick::testkit::load_picture(samples + "/" + name, pic)) {
            std::fprintf(stderr, "cannot read %s/%s\n", samples.c_str(), name);
            return 1;
        }
        const std::vector<std::uint8_t> blocks = tarnwick::testkit::encode_bc7_picture(pic);
        const int across = static_cast<int>(tarnwick::testkit::blocks_across(pic.width));
        if (!write_set(out, std::string("encoded-") + name, across, blocks)) {
            return 1;
        }
    }
    return 0;
}
