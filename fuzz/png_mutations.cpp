#include "png_mutations.h"

#include <cstring>
#include <random>
#include <vector>

#include "tarnwick_testing/png_writer.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace tarnwick::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

void append_idat(Bytes& out, const std::uint8_t* data, std::size_t size) {
    testkit::append_png_chunk(out, "IDAT", Bytes(data, data + size));
}

// The file cut into what comes before the IDATs, their stream, and what follows. False when
// the chunks do not lie inside the file or there is no IDAT.
struct Split {
    Bytes before;
    Bytes stream;
    Bytes after;
};

bool split_png(const std::uint8_t* data, std::size_t size, Split& split) {
    if (size < 8) {
        return false;
    }
    split.before.assign(data, data + 8);
    bool seen = false;
    for (std::size_t at = 8; at < size;) {
        if (size - at < 12) {
            (seen ? split.after : split.before)
                .insert((seen ? split.after : split.before).end(), data + at, data + size);
            break;
        }
        const std::size_t length = (std::size_t{data[at]} << 24) |
                                   (std::size_t{data[at + 1]} << 16) |
                                   (std::size_t{data[at + 2]} << 8) | data[at + 3];
        if (length > size - at - 12) {
            return false;
        }
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0 && split.after.empty()) {
            seen = true;
            split.stream.insert(split.stream.end(), data + at + 8, data + at + 8 + length);
        } else {
            Bytes& part = seen ? split.after : split.before;
            part.insert(part.end(), data + at, data + at + 12 + length);
        }
        at += 12 + length;
    }
    return seen;
}

}  // namespace

std::size_t mutate_png(std::uint8_t* data, std::size_t size, std::size_t max_size,
                       unsigned int seed) {
    std::minstd_rand random(seed);
    const unsigned kind = random() % 4;
    Split split;
    if (kind >= 2 || !split_png(data, size, split)) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    Bytes& stream = split.stream;
    std::vector<std::size_t> pieces;
    if (kind == 0) {
        // Re-split: pieces of 0, 1, a few bytes or anything up to the whole.
        for (std::size_t done = 0; done < stream.size();) {
            const unsigned pick = random() % 8;
            std::size_t piece = pick == 0   ? 0
                                : pick == 1 ? 1
                                : pick < 6  ? 2 + random() % 16
                                            : random() % (stream.size() + 1);
            piece = piece < stream.size() - done ? piece : stream.size() - done;
            pieces.push_back(piece);
            done += piece;
            if (pieces.size() > 4096) {
                pieces.push_back(stream.size() - done);
                break;
            }
        }
    } else {
        // The check value: cut short, one bit changed, or more bytes after it.
        const unsigned pick = random() % 3;
        if (pick == 0) {
            const std::size_t cut = 1 + random() % 4;
            stream.resize(stream.size() > cut ? stream.size() - cut : 0);
        } else if (pick == 1 && stream.size() >= 4) {
            stream[stream.size() - 1 - random() % 4] ^=
                static_cast<std::uint8_t>(1u << (random() % 8));
        } else {
            const std::size_t more = 1 + random() % 8;
            for (std::size_t i = 0; i < more; ++i) {
                stream.push_back(static_cast<std::uint8_t>(random()));
            }
        }
        pieces.push_back(stream.size());
    }
    Bytes out = split.before;
    std::size_t done = 0;
    for (const std::size_t piece : pieces) {
        append_idat(out, stream.data() + done, piece);
        done += piece;
    }
    out.insert(out.end(), split.after.begin(), split.after.end());
    if (out.size() > max_size) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

}  // namespace tarnwick::fuzz
