// Encoding while the picture's rows arrive: the gate's answers, the same blocks as an encode of
// the finished picture for every worker count, and a producer's failure ending the encode.
#include <bimg/encode.h>
#include <bimg/mips.h>
#include <bimg/rows_ready.h>
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "encode/astc_encode.h"
#include "tarnwick_testing/picture.h"

namespace {

using tarnwick::testkit::Bytes;
using tarnwick::testkit::Picture;

void sleep_us(long microseconds) {
    const timespec pause{0, microseconds * 1000};
    nanosleep(&pause, nullptr);
}

TEST(RowsReady, AnswersByWhatWasPublishedBeforeAFailure) {
    bimg::RowsReady gate;
    EXPECT_TRUE(gate.wait(0));
    gate.publish(10);
    gate.publish(4);  // lower counts are ignored
    EXPECT_EQ(gate.rowsDone(), 10u);
    EXPECT_TRUE(gate.wait(10));
    gate.fail();
    gate.publish(20);  // nothing after a failure
    EXPECT_TRUE(gate.failed());
    EXPECT_EQ(gate.rowsDone(), 10u);
    EXPECT_TRUE(gate.wait(7));
    EXPECT_FALSE(gate.wait(11));
}

// Waiters asleep before the rows come, each wanting a different count, are woken by their rows
// or by the failure; rows published before the failure still count.
TEST(RowsReady, WakesThreadsThatWaitBeforeTheRowsCome) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failure" : "rows");
        bimg::RowsReady gate;
        const std::uint32_t wanted[3] = {40, 70, 100};
        bool answers[3] = {};
        std::thread waiters[3];
        for (int i = 0; i < 3; ++i) {
            waiters[i] =
                std::thread([&gate, &answers, &wanted, i] { answers[i] = gate.wait(wanted[i]); });
        }
        for (std::uint32_t rows = 1; rows < 100; rows += 7) {
            gate.publish(rows);
            sleep_us(200);
        }
        if (fails) {
            gate.fail();
        } else {
            gate.publish(100);
        }
        for (std::thread& waiter : waiters) {
            waiter.join();
        }
        EXPECT_TRUE(answers[0]);
        EXPECT_TRUE(answers[1]);
        EXPECT_EQ(answers[2], !fails);
    }
}

std::size_t payload_size(const Picture& picture) {
    return std::size_t{16} * ((picture.width + 3) / 4) * ((picture.height + 3) / 4);
}

// The source is copied into `rows` a few rows at a time, each step published, until stop_at
// rows are there; then the producer publishes the height, or fails when stop_at is short of it.
// Rows not yet copied hold a fill no picture row has, so reading one early changes the blocks.
void produce(const Picture& source, Bytes& rows, bimg::RowsReady& gate, std::uint32_t stop_at) {
    const std::size_t row_bytes = std::size_t{source.width} * 4;
    constexpr std::uint32_t k_step = 7;
    for (std::uint32_t row = 0; row < stop_at; row += k_step) {
        const std::uint32_t count = stop_at - row < k_step ? stop_at - row : k_step;
        std::memcpy(rows.data() + row * row_bytes, source.texels.data() + row * row_bytes,
                    count * row_bytes);
        gate.publish(row + count);
        sleep_us(300);
    }
    if (stop_at < source.height) {
        gate.fail();
    }
}

struct Setting {
    const char* name;
    bimg::TextureFormat::Enum format;
    bimg::Quality::Enum quality;
};

const Setting k_settings[] = {
    {"bc7", bimg::TextureFormat::BC7, bimg::Quality::Default},
    {"astc fastest", bimg::TextureFormat::ASTC4x4, bimg::Quality::Fastest},
    {"astc default", bimg::TextureFormat::ASTC4x4, bimg::Quality::Default},
};

// One encode of `source` whose rows arrive through a gate, stopping at stop_at rows.
bool encode_arriving(const Picture& source, const Setting& setting, std::uint32_t workers,
                     std::uint32_t stop_at, Bytes& payload, bx::Error& err) {
    Bytes rows(source.texels.size(), 0xA5);
    bimg::RowsReady gate;
    std::thread producer([&] { produce(source, rows, gate, stop_at); });
    bimg::EncodeOptions options;
    options.numWorkers = workers;
    options.rowsReady = &gate;
    payload.assign(payload_size(source), 0);
    const bool encoded =
        bimg::imageEncode(nullptr, payload.data(), rows.data(), bimg::TextureFormat::RGBA8,
                          source.width, source.height, 1, setting.format, setting.quality, options,
                          &err);
    producer.join();
    return encoded;
}

// horse.png: 82 block rows with a partial right edge; retina.jpg: 353 block rows with a partial
// bottom row, enough for several ASTC bands.
TEST(EncodeWhileRowsArrive, SameBlocksAsTheFinishedPictureForEveryWorkerCount) {
    for (const char* name : {"horse.png", "retina.jpg"}) {
        Picture picture;
        ASSERT_TRUE(tarnwick::testkit::load_picture(std::string(TW_SAMPLES_DIR) + "/" + name,
                                                    picture));
        for (const Setting& setting : k_settings) {
            if (setting.quality == bimg::Quality::Default &&
                setting.format == bimg::TextureFormat::ASTC4x4 && picture.height > 400) {
                continue;  // the medium preset on the large picture adds time, not cases
            }
            Bytes reference(payload_size(picture), 0);
            bx::Error reference_err;
            ASSERT_TRUE(bimg::imageEncode(nullptr, reference.data(), picture.texels.data(),
                                          bimg::TextureFormat::RGBA8, picture.width,
                                          picture.height, 1, setting.format, setting.quality,
                                          &reference_err));
            for (const std::uint32_t workers : {1u, 2u, 5u, 0u}) {
                SCOPED_TRACE(std::string(name) + " " + setting.name + ", " +
                             std::to_string(workers) + " workers");
                Bytes payload;
                bx::Error err;
                EXPECT_TRUE(encode_arriving(picture, setting, workers, picture.height, payload,
                                            err));
                EXPECT_TRUE(err.isOk()) << err.message();
                EXPECT_TRUE(payload == reference);
            }
        }
    }
}

// The producer gives up part-way (or before the first row): the encode returns false with the
// missing-rows error instead of waiting, for both formats and any worker count.
TEST(EncodeWhileRowsArrive, AProducerFailureEndsTheEncode) {
    Picture picture;
    ASSERT_TRUE(tarnwick::testkit::load_picture(std::string(TW_SAMPLES_DIR) + "/horse.png",
                                                picture));
    for (const Setting& setting : {k_settings[0], k_settings[1]}) {
        for (const std::uint32_t stop_at : {0u, 150u, picture.height - 1}) {
            for (const std::uint32_t workers : {1u, 4u}) {
                SCOPED_TRACE(std::string(setting.name) + " stopping at " +
                             std::to_string(stop_at) + ", " + std::to_string(workers) +
                             " workers");
                Bytes payload;
                bx::Error err;
                EXPECT_FALSE(encode_arriving(picture, setting, workers, stop_at, payload, err));
                EXPECT_STREQ(err.message(), "Source rows missing!");
            }
        }
    }
}

// A chain whose level 0 arrives: without a gate for the lower levels it is refused (they are
// made from level 0, so they cannot be there yet); with one, the blocks are those of the
// finished levels for both formats and any worker count, and a failure of either gate ends the
// encode with the missing-rows error.
TEST(EncodeWhileRowsArrive, AChainWaitsForItsLowerLevels) {
    Picture picture;
    ASSERT_TRUE(tarnwick::testkit::load_picture(std::string(TW_SAMPLES_DIR) + "/horse.png",
                                                picture));
    const std::uint32_t count = bimg::imageMipCount(picture.width, picture.height);
    Bytes lower(static_cast<std::size_t>(
        bimg::imageMipChainBytes(picture.width, picture.height, count)));
    ASSERT_TRUE(bimg::imageMipChain(picture.texels.data(), picture.width, picture.height, count,
                                    lower.data(), bimg::MipOptions{}, nullptr));
    // Level 0 from `rows` (filled as they arrive), the others from `made` once published.
    const auto encode = [&](const Setting& setting, std::uint32_t workers, bool level_gate,
                            std::uint32_t rows_stop, bool levels_fail, Bytes& payload,
                            bx::Error& err) {
        Bytes rows(picture.texels.size(), 0xA5);
        Bytes made(lower.size(), 0x5A);
        std::vector<bimg::EncodeLevel> levels(count);
        std::vector<std::size_t> offsets(count + 1, 0);
        std::size_t texel_offset = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t w = bimg::imageMipSide(picture.width, i);
            const std::uint32_t h = bimg::imageMipSide(picture.height, i);
            levels[i].width = w;
            levels[i].height = h;
            levels[i].src = i == 0 ? rows.data() : made.data() + texel_offset;
            texel_offset += i == 0 ? 0 : std::size_t{w} * h * 4;
            offsets[i + 1] = offsets[i] + std::size_t{16} * ((w + 3) / 4) * ((h + 3) / 4);
        }
        payload.assign(offsets[count], 0);
        for (std::uint32_t i = 0; i < count; ++i) {
            levels[i].dst = payload.data() + offsets[i];
        }
        bimg::RowsReady gate;
        bimg::RowsReady made_gate;
        std::thread producer([&] {
            produce(picture, rows, gate, rows_stop);
            if (levels_fail || !gate.wait(picture.height)) {
                made_gate.fail();
                return;
            }
            made = lower;
            made_gate.publish(count - 1);
        });
        bimg::EncodeOptions options;
        options.numWorkers = workers;
        options.rowsReady = &gate;
        options.levelsReady = level_gate ? &made_gate : nullptr;
        const bool encoded = bimg::imageEncodeLevels(nullptr, levels.data(), count,
                                                     bimg::TextureFormat::RGBA8, setting.format,
                                                     setting.quality, false, options, &err);
        producer.join();
        return encoded;
    };
    for (const Setting& setting : {k_settings[0], k_settings[1]}) {
        Bytes reference;
        {
            std::vector<bimg::EncodeLevel> levels(count);
            std::size_t texel_offset = 0;
            std::vector<std::size_t> offsets(count + 1, 0);
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t w = bimg::imageMipSide(picture.width, i);
                const std::uint32_t h = bimg::imageMipSide(picture.height, i);
                levels[i] = {i == 0 ? picture.texels.data() : lower.data() + texel_offset, w, h,
                             nullptr};
                texel_offset += i == 0 ? 0 : std::size_t{w} * h * 4;
                offsets[i + 1] = offsets[i] + std::size_t{16} * ((w + 3) / 4) * ((h + 3) / 4);
            }
            reference.assign(offsets[count], 0);
            for (std::uint32_t i = 0; i < count; ++i) {
                levels[i].dst = reference.data() + offsets[i];
            }
            ASSERT_TRUE(bimg::imageEncodeLevels(nullptr, levels.data(), count,
                                                bimg::TextureFormat::RGBA8, setting.format,
                                                setting.quality, false, bimg::EncodeOptions{},
                                                nullptr));
        }
        struct Case {
            const char* name;
            bool level_gate;
            std::uint32_t rows_stop;
            bool levels_fail;
            const char* error;  // null: encodes the reference's blocks
        };
        const Case cases[] = {
            {"no gate for the lower levels", false, picture.height, false,
             "Unsupported texture encode!"},
            {"both gates", true, picture.height, false, nullptr},
            {"level 0 stops short", true, 150, false, "Source rows missing!"},
            {"lower levels fail", true, picture.height, true, "Source rows missing!"},
        };
        for (const Case& c : cases) {
            for (const std::uint32_t workers : {1u, 3u, 0u}) {
                SCOPED_TRACE(std::string(setting.name) + ", " + c.name + ", " +
                             std::to_string(workers) + " workers");
                Bytes payload;
                bx::Error err;
                const bool encoded =
                    encode(setting, workers, c.level_gate, c.rows_stop, c.levels_fail, payload, err);
                if (c.error == nullptr) {
                    EXPECT_TRUE(encoded) << err.message();
                    EXPECT_TRUE(payload == reference);
                } else {
                    EXPECT_FALSE(encoded);
                    EXPECT_STREQ(err.message(), c.error);
                }
            }
        }
    }
}

// While rows arrive an ASTC band covers only the rows already there, but no fewer than the
// first band's 1/32 of the level.
TEST(EncodeWhileRowsArrive, AstcBandsFollowTheRowsThatAreThere) {
    struct Case {
        const char* name;
        std::uint32_t planned, rows_left, level_rows, ready_ahead, expected;
    };
    const Case cases[] = {
        {"all rows there: the planned band", 100, 500, 540, 500, 100},
        {"fewer there: those", 100, 500, 540, 60, 60},
        {"none there: the least band", 100, 500, 540, 0, 17},
        {"the least band is no more than planned", 10, 500, 540, 0, 10},
        {"the least band takes a short remainder", 100, 20, 540, 3, 20},
        {"a short remainder after the rows there joins", 200, 130, 540, 100, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bimg::detail::astc_band_rows_arriving(c.planned, c.rows_left, c.level_rows,
                                                        c.ready_ahead),
                  c.expected);
    }
}

}  // namespace
