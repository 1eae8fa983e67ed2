// The raw-header checks that run before the decoder parses anything: they must catch the
// malformed headers wherever the decoder would meet them, and never refuse a valid file.

#include "header_guards.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tarnwick_testing/tool_process.h"

namespace tarnwick::tools {
namespace {

bool jpeg_fits(const std::string& bytes) {
    return jpeg_huffman_counts_fit(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size());
}

bool pnm_fits(const std::string& bytes) {
    return pnm_header_numbers_fit(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  bytes.size());
}

std::string segment(std::uint8_t marker, const std::string& payload) {
    const std::size_t length = payload.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           payload;
}

// One Huffman table (class/number byte, 16 counts, symbols) whose counts sum to `codes`.
std::string huffman_table(std::uint8_t class_and_number, int codes) {
    std::string counts(16, '\0');
    for (int i = 15; i >= 0 && codes > 0; --i) {
        const int here = codes < 255 ? codes : 255;
        counts[static_cast<std::size_t>(i)] = static_cast<char>(here);
        codes -= here;
    }
    int total = 0;
    for (char c : counts) total += static_cast<std::uint8_t>(c);
    return std::string(1, static_cast<char>(class_and_number)) + counts +
           std::string(static_cast<std::size_t>(total), '\x01');
}

const std::string k_soi = "\xFF\xD8";
const std::string k_eoi = "\xFF\xD9";
const std::string k_dqt = segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
const std::string k_sof0 = segment(0xC0, std::string("\x08\x00\x08\x00\x08\x01\x01\x11\x00", 9));
// A scan header, then entropy-coded bytes holding a stuffed FF 00 and a restart marker.
const std::string k_scan = segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6)) +
                           std::string("\x12\xFF\x00\x34\xFF\xD0\x56", 7);

TEST(JpegHuffmanCounts, RefusesOversizedTablesWhereverTheDecoderMeetsThem) {
    struct Case {
        const char* name;
        std::string bytes;
        bool fits;
    };
    const std::string big = segment(0xC4, huffman_table(0x00, 257));
    const Case cases[] = {
        {"256 codes", k_soi + segment(0xC4, huffman_table(0x10, 256)) + k_dqt + k_sof0 + k_eoi,
         true},
        {"257 codes right after SOI", k_soi + big, false},
        {"second table of a segment",
         k_soi + segment(0xC4, huffman_table(0x00, 12) + huffman_table(0x11, 300)), false},
        {"after a scan (a progressive file's later tables)",
         k_soi + k_dqt + k_sof0 + segment(0xC4, huffman_table(0x00, 12)) + k_scan + big + k_eoi,
         false},
        {"after junk bytes between segments", k_soi + k_dqt + std::string("junk") + big, false},
        {"after fill bytes", k_soi + std::string("\xFF\xFF") + big, false},
        {"fill bytes before the start of image", std::string("\xFF\xFF") + k_soi + big, false},
        // The decoder reads zeros past the end, so counts cut off still add up as they stand.
        {"counts cut off by the end of the file",
         std::string("\xFF\xD8\xFF\xC4\x00\x16\x01\xFB\xFB", 9), false},
        // std::string inside another segment's payload are not markers.
        {"DHT bytes inside an APP1 payload", k_soi + segment(0xE1, big) + k_dqt + k_sof0 + k_eoi,
         true},
        {"not a JPEG", std::string("\x00\xD8") + big, true},
        {"empty", std::string(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jpeg_fits(c.bytes), c.fits);
    }
}

// Real files of every JPEG kind we have: baseline, progressive, large.
TEST(JpegHuffmanCounts, PassesRealPictures) {
    for (const char* path :
         {TW_TEST_DATA_DIR "/rgb_8x8.jpg", TW_TEST_DATA_DIR "/progressive_9x7.jpg",
          TW_SAMPLES_DIR "/retina.jpg"}) {
        SCOPED_TRACE(path);
        const std::string bytes = testkit::read_whole_file(path);
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(jpeg_fits(bytes));
    }
}

TEST(PnmHeaderNumbers, RefusesNumbersBeyondThirtyTwoBits) {
    struct Case {
        const char* name;
        std::string bytes;
        bool fits;
    };
    const Case cases[] = {
        {"ordinary PPM", std::string("P6\n2 1\n255\n") + std::string(6, '\x40'), true},
        {"largest int width", std::string("P6\n2147483647 1\n255\n"), true},
        {"width one past int", std::string("P6\n2147483648 1\n255\n"), false},
        {"height beyond int", std::string("P5 1 99999999999 255\n"), false},
        {"maximum value beyond int", std::string("P5\n1 1\n4294967296\n"), false},
        {"digits in a comment do not count",
         std::string("P6\n# 99999999999\n1 1\n255\n\x01\x02\x03"), true},
        {"ASCII PPM is not decoded at all", std::string("P3\n99999999999 1\n255\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pnm_fits(c.bytes), c.fits);
    }
}

std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error) && entry.path().extension() != ".md") {
            files.push_back(entry.path().string());
        }
    }
    return files;
}

// The fuzz seed corpus (every format the decoder reads) in folder/road.
void write_seed_corpus(const testkit::TempDirectory& folder) {
    const testkit::ToolRun made =
        testkit::run_tool("/usr/bin/python3", {TW_SEED_CORPUS_SCRIPT, folder.path()});
    ASSERT_EQ(made.exit_status, 0) << "the seed corpus needs /usr/bin/python3 with python3-pil\n"
                                   << made.err;
}

// The bound never refuses a complete file: every fixture, every sample, and every picture of
// the fuzz seed corpus (every format the decoder reads, written by Pillow or byte by byte). Each
// format with a bound must be met at least once, so that the test cannot pass on zeros alone.
TEST(LeastFileSize, NeverRefusesACompleteFile) {
    testkit::TempDirectory corpus;
    ASSERT_NO_FATAL_FAILURE(write_seed_corpus(corpus));
    std::vector<std::string> files = files_in(corpus.path() + "/road");
    for (const std::string& file : files_in(TW_TEST_DATA_DIR)) files.push_back(file);
    for (const std::string& file : files_in(TW_SAMPLES_DIR)) files.push_back(file);

    std::set<std::string> bounded_kinds;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string bytes = testkit::read_whole_file(file);
        const std::uint64_t least =
            least_file_size(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_LE(least, bytes.size());
        if (least > 0 && file != TW_TEST_DATA_DIR "/truncated.png") {
            bounded_kinds.insert(std::filesystem::path(file).extension().string());
        }
    }
    EXPECT_EQ(bounded_kinds, (std::set<std::string>{".bmp", ".jpg", ".pgm", ".pic", ".png", ".ppm",
                                                    ".psd", ".tga"}));
}

// The Radiance walk against the decoder's endless loop: every cut that leaves the data inside a
// run-length scanline is refused; complete files (flat and run-length) and a cut before the last
// scanline starts pass.
TEST(RadianceDecodeEnds, RefusesOnlyDataCutInsideARunLengthScanline) {
    testkit::TempDirectory corpus;
    ASSERT_NO_FATAL_FAILURE(write_seed_corpus(corpus));
    const auto ends = [](const std::string& bytes, int width, int height) {
        return radiance_decode_ends(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    bytes.size(), width, height);
    };
    EXPECT_TRUE(ends(testkit::read_whole_file(corpus.path() + "/road/hdr_flat.hdr"), 5, 4));
    EXPECT_FALSE(ends(testkit::read_whole_file(TW_REGRESSION_DIR "/hdr_truncated_rle.hdr"), 16, 1));

    // 12 x 5, each scanline 40 bytes: its 4-byte start, then per component a dump of 6 and a run.
    const std::string rle = testkit::read_whole_file(corpus.path() + "/road/hdr_rle.hdr");
    EXPECT_TRUE(ends(rle, 12, 5));
    EXPECT_TRUE(ends(rle.substr(0, rle.size() - 40), 12, 5));  // the last scanline never starts
    for (std::size_t cut = 2; cut <= 36; ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(ends(rle.substr(0, rle.size() - cut), 12, 5));
    }
    EXPECT_TRUE(ends(std::string("not a picture"), 12, 5));
}

}  // namespace
}  // namespace tarnwick::tools
