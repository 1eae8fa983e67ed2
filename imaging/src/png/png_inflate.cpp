// Inflate (RFC 1951) behind a zlib header (RFC 1950), written for speed on PNG image data: a
// 64-bit bit buffer refilled eight bytes at a time, two-level decoding tables whose entries carry
// the symbol's base value and extra-bit count, and match copies eight bytes at a time.
#include "png/png_inflate.h"

#include <cstring>

namespace bimg::png {
namespace {

// Length and distance symbols: base value and extra bits (RFC 1951, 3.2.5).
constexpr std::uint16_t k_length_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t k_length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t k_distance_base[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t k_distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which code-length code lengths are sent (RFC 1951, 3.2.7).
constexpr std::uint8_t k_code_length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};

// A table entry: bits 0-7 the bits to take (the whole code, or for a link the primary bits),
// bits 8-11 extra bits (for a link: the second level's index bits; for literals how many, 1 or
// 2), bits 12-15 the kind, bits 16-31 the value (literals, first in the low byte; a base; or the
// second level's offset).
enum Kind : std::uint32_t { k_literal = 0, k_base = 1, k_end = 2, k_link = 3, k_invalid = 4 };
// Primary table bits: literal/length codes are mostly short, so 11 bits decode nearly all in one
// look-up (and leave room for literal pairs); distance codes are fewer, and a table of 8 bits is
// quicker to build for every block; code-length codes are at most 7 bits long.
constexpr int k_primary_bits = 11;
constexpr int k_distance_primary_bits = 8;
constexpr int k_code_length_primary_bits = 7;
constexpr std::uint32_t k_max_code_bits = 15;
// Room for the primary table and one full second level per long code (there are at most 288).
constexpr std::size_t k_literal_table_size = (1u << k_primary_bits) + 288 * 16;
constexpr std::size_t k_distance_table_size = (1u << k_distance_primary_bits) + 32 * 128;

constexpr std::uint32_t entry(std::uint32_t bits, std::uint32_t extra, Kind kind,
                              std::uint32_t value) {
    return bits | (extra << 8) | (static_cast<std::uint32_t>(kind) << 12) | (value << 16);
}
// Code lengths are at most 15, so the low six bits hold them whole; a 64-bit shift by e & 63 is
// one instruction, with no masking step on the decode's critical path.
inline std::uint32_t entry_bits(std::uint32_t e) { return e & 63; }
inline std::uint32_t entry_extra(std::uint32_t e) { return (e >> 8) & 0xf; }
inline std::uint32_t entry_kind(std::uint32_t e) { return (e >> 12) & 0xf; }
inline std::uint32_t entry_value(std::uint32_t e) { return e >> 16; }

// What symbol s of each alphabet decodes to, without its code length.
std::uint32_t literal_symbol(std::uint32_t s) {
    if (s < 256) {
        return entry(0, 1, k_literal, s);
    }
    if (s == 256) {
        return entry(0, 0, k_end, 0);
    }
    if (s < 286) {
        return entry(0, k_length_extra[s - 257], k_base, k_length_base[s - 257]);
    }
    return entry(0, 0, k_invalid, 0);  // 286 and 287 have codes in the fixed code only
}
std::uint32_t distance_symbol(std::uint32_t s) {
    if (s < 30) {
        return entry(0, k_distance_extra[s], k_base, k_distance_base[s]);
    }
    return entry(0, 0, k_invalid, 0);
}
std::uint32_t code_length_symbol(std::uint32_t s) { return entry(0, 0, k_literal, s); }

std::uint32_t reverse_bits(std::uint32_t code, std::uint32_t bits) {
    std::uint32_t reversed = 0;
    for (std::uint32_t i = 0; i < bits; ++i) {
        reversed = (reversed << 1) | ((code >> i) & 1);
    }
    return reversed;
}

// Builds a decoding table from code lengths (RFC 1951, 3.2.2). False unless the code is complete
// (every bit pattern decodes): over-subscribed and incomplete codes are both refused.
template <int primary_bits>
bool build_table(const std::uint8_t* lengths, std::uint32_t count,
                 std::uint32_t (*symbol)(std::uint32_t), std::uint32_t* table,
                 std::size_t table_size) {
    std::uint32_t per_length[k_max_code_bits + 1] = {};
    std::uint32_t longest = 0;
    for (std::uint32_t s = 0; s < count; ++s) {
        ++per_length[lengths[s]];
        longest = lengths[s] > longest ? lengths[s] : longest;
    }
    per_length[0] = 0;
    std::int32_t left = 1;
    std::uint32_t next_code[k_max_code_bits + 1] = {};
    std::uint32_t code = 0;
    for (std::uint32_t bits = 1; bits <= k_max_code_bits; ++bits) {
        left = left * 2 - static_cast<std::int32_t>(per_length[bits]);
        if (left < 0) {
            return false;
        }
        code = (code + per_length[bits - 1]) << 1;
        next_code[bits] = code;
    }
    if (left != 0) {
        return false;
    }
    const std::uint32_t primary_size = 1u << primary_bits;
    const std::uint32_t second_bits = longest > primary_bits ? longest - primary_bits : 0;
    // A complete code fills every primary entry, with its own code or a link; only links are
    // looked for among the entries filled so far, so the table starts cleared only when some
    // code is longer than the primary bits.
    if (longest > primary_bits) {
        const std::uint32_t invalid = entry(0, 0, k_invalid, 0);
        for (std::uint32_t i = 0; i < primary_size; ++i) {
            table[i] = invalid;
        }
    }
    std::size_t next_second = primary_size;
    for (std::uint32_t s = 0; s < count; ++s) {
        const std::uint32_t bits = lengths[s];
        if (bits == 0) {
            continue;
        }
        const std::uint32_t reversed = reverse_bits(next_code[bits]++, bits);
        const std::uint32_t value = symbol(s);
        if (bits <= primary_bits) {
            for (std::uint32_t i = reversed; i < primary_size; i += 1u << bits) {
                table[i] = value | bits;
            }
            continue;
        }
        const std::uint32_t prefix = reversed & (primary_size - 1);
        if (entry_kind(table[prefix]) != k_link) {
            if (next_second + (std::size_t{1} << second_bits) > table_size) {
                return false;  // cannot happen for a complete code; kept as a bound
            }
            table[prefix] =
                entry(primary_bits, second_bits, k_link, static_cast<std::uint32_t>(next_second));
            next_second += std::size_t{1} << second_bits;
        }
        std::uint32_t* second = table + entry_value(table[prefix]);
        for (std::uint32_t i = reversed >> primary_bits; i < (1u << second_bits);
             i += 1u << (bits - primary_bits)) {
            second[i] = value | bits;
        }
    }
    return true;
}

// The input as a little-endian bit stream, read in place from its pieces. Past the end it reads
// zero bytes but counts them: a stream that needed them is cut short and fails.
class BitReader {
public:
    explicit BitReader(const InflateInput& input)
        : m_next(input.data), m_end(input.data + input.size), m_input(&input) {}

    // 56 to 63 bits in the buffer afterwards. Never 64: the word shift below counts by
    // m_count, and a shift by the word's width is undefined (x86 would take it as 0).
    inline void refill() {
        if (m_end - m_next >= 8) {
            std::uint64_t word;
            std::memcpy(&word, m_next, 8);
            m_bits |= word << m_count;  // the machine is little-endian (checked below)
            m_next += (63 - m_count) >> 3;
            m_count |= 56;
            return;
        }
        // Near the end of a piece: byte by byte, on into the next pieces (empty ones too).
        while (m_count < 56) {
            while (m_next == m_end && next_piece()) {
            }
            const std::uint64_t byte = m_next < m_end ? *m_next++ : (++m_phantom, 0);
            m_bits |= byte << m_count;
            m_count += 8;
        }
    }
    inline std::uint64_t peek() const { return m_bits; }
    inline void consume(std::uint32_t bits) {
        m_bits >>= (bits & 63);
        m_count -= bits;
    }
    // Takes bits (at most 32) after a refill.
    inline std::uint32_t take(std::uint32_t bits) {
        const std::uint32_t value = static_cast<std::uint32_t>(m_bits & ((1ull << bits) - 1));
        consume(bits);
        return value;
    }
    // True while nothing read so far came from past the end of the input.
    bool within_input() const { return m_phantom * 8 <= m_count; }
    // A far overrun fails at once, so a cut stream does not decode zeros for long.
    bool far_past_end() const { return m_phantom > 16; }
    void align_to_byte() { consume(m_count & 7); }
    std::uint32_t buffered_bits() const { return m_count; }

private:
    bool next_piece() {
        std::size_t size = 0;
        if (m_input->next == nullptr || !m_input->next(m_input->user, &m_next, &size)) {
            return false;
        }
        m_end = m_next + size;
        return true;
    }

    const std::uint8_t* m_next;
    const std::uint8_t* m_end;
    const InflateInput* m_input;
    std::uint64_t m_bits = 0;
    std::uint32_t m_count = 0;
    std::size_t m_phantom = 0;
};

static_assert(sizeof(std::uint64_t) == 8, "64-bit words");

// Turns the primary entries of a literal/length table whose code is a literal followed, within
// the primary bits, by the whole code of another literal into one entry for both. Image data is
// mostly literals, and this halves the table look-ups, which wait on one another, for the short
// ones. Indices go down so that each entry's second code is read before it is changed (i >> l
// is below i).
void pair_literals(std::uint32_t* table) {
    for (std::uint32_t i = 1u << k_primary_bits; i-- > 0;) {
        const std::uint32_t first = table[i];
        const std::uint32_t first_bits = entry_bits(first);
        if (entry_kind(first) != k_literal || first_bits >= k_primary_bits) {
            continue;
        }
        const std::uint32_t second = table[i >> first_bits];
        const std::uint32_t second_bits = entry_bits(second);
        if (entry_kind(second) != k_literal || entry_extra(second) != 1 ||
            first_bits + second_bits > k_primary_bits) {
            continue;
        }
        table[i] = entry(first_bits + second_bits, 2, k_literal,
                         entry_value(first) | (entry_value(second) << 8));
    }
}

template <int primary_bits = k_primary_bits>
inline std::uint32_t decode_symbol(BitReader& reader, const std::uint32_t* table) {
    std::uint32_t e = table[reader.peek() & ((1u << primary_bits) - 1)];
    if (entry_kind(e) == k_link) {
        const std::uint32_t index = static_cast<std::uint32_t>(reader.peek() >> primary_bits) &
                                    ((1u << entry_extra(e)) - 1);
        e = table[entry_value(e) + index];
    }
    reader.consume(entry_bits(e));
    return e;
}

// Writes a literal entry's two value bytes and moves on by its count (1 or 2).
inline void store_literals(std::uint8_t*& out, std::uint32_t e) {
    const auto value = static_cast<std::uint16_t>(entry_value(e));
    std::memcpy(out, &value, 2);
    out += entry_extra(e);
}

struct Tables {
    std::uint32_t literal[k_literal_table_size];
    std::uint32_t distance[k_distance_table_size];
};

// The fixed codes (RFC 1951, 3.2.6), built once for the process: a fixed block costs no table
// work, so a stream of many small (or empty) fixed blocks costs little more per block than its
// own bits. Its longest codes (9 and 5 bits) fit the primary tables: no second levels.
struct FixedTables {
    std::uint32_t literal[1u << k_primary_bits];
    std::uint32_t distance[1u << k_distance_primary_bits];
};

FixedTables build_fixed() {
    FixedTables tables{};
    std::uint8_t lengths[288 + 32];
    for (int s = 0; s < 288; ++s) {
        lengths[s] = static_cast<std::uint8_t>(s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8);
    }
    for (int s = 0; s < 32; ++s) {
        lengths[288 + s] = 5;
    }
    // Both codes are complete, so neither build can fail.
    build_table<k_primary_bits>(lengths, 288, literal_symbol, tables.literal,
                                sizeof(tables.literal) / sizeof(tables.literal[0]));
    pair_literals(tables.literal);
    build_table<k_distance_primary_bits>(lengths + 288, 32, distance_symbol, tables.distance,
                                         sizeof(tables.distance) / sizeof(tables.distance[0]));
    return tables;
}

const FixedTables& fixed_tables() {
    static const FixedTables s_tables = build_fixed();  // thread-safe first use
    return s_tables;
}

// Reads a dynamic block's code definitions (RFC 1951, 3.2.7) into tables.
bool build_dynamic(BitReader& reader, Tables& tables) {
    reader.refill();
    const std::uint32_t literal_count = reader.take(5) + 257;
    const std::uint32_t distance_count = reader.take(5) + 1;
    const std::uint32_t code_length_count = reader.take(4) + 4;
    if (literal_count > 286 || distance_count > 30) {
        return false;
    }
    std::uint8_t code_lengths[19] = {};
    for (std::uint32_t i = 0; i < code_length_count; ++i) {
        reader.refill();
        code_lengths[k_code_length_order[i]] = static_cast<std::uint8_t>(reader.take(3));
    }
    std::uint32_t code_length_table[1u << k_code_length_primary_bits];
    if (!build_table<k_code_length_primary_bits>(code_lengths, 19, code_length_symbol,
                                                 code_length_table,
                                                 1u << k_code_length_primary_bits)) {
        return false;
    }
    std::uint8_t lengths[286 + 30] = {};
    const std::uint32_t total = literal_count + distance_count;
    std::uint32_t filled = 0;
    while (filled < total) {
        reader.refill();
        if (reader.far_past_end()) {
            return false;
        }
        const std::uint32_t e =
            decode_symbol<k_code_length_primary_bits>(reader, code_length_table);
        if (entry_kind(e) != k_literal) {
            return false;
        }
        const std::uint32_t symbol = entry_value(e);
        if (symbol < 16) {
            lengths[filled++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t repeated = 0;
        std::uint32_t times = 0;
        if (symbol == 16) {
            if (filled == 0) {
                return false;
            }
            repeated = lengths[filled - 1];
            times = 3 + reader.take(2);
        } else if (symbol == 17) {
            times = 3 + reader.take(3);
        } else {
            times = 11 + reader.take(7);
        }
        if (times > total - filled) {
            return false;
        }
        std::memset(lengths + filled, repeated, times);
        filled += times;
    }
    if (lengths[256] == 0) {
        return false;  // a block that cannot end
    }
    if (!build_table<k_primary_bits>(lengths, literal_count, literal_symbol, tables.literal,
                                     k_literal_table_size)) {
        return false;
    }
    pair_literals(tables.literal);
    return build_table<k_distance_primary_bits>(lengths + literal_count, distance_count,
                                                distance_symbol, tables.distance,
                                                k_distance_table_size);
}

// Copies a match of length bytes from distance bytes back. The eight-byte steps may write up to
// seven bytes past the match, so they run only while that stays inside the output; what they
// write there is overwritten by the bytes that follow.
inline void copy_match(std::uint8_t* dst, std::uint32_t distance, std::uint32_t length,
                       const std::uint8_t* out_end) {
    const std::uint8_t* src = dst - distance;
    if (distance >= 8 && static_cast<std::size_t>(out_end - dst) >= length + 8) {
        std::uint8_t* const end = dst + length;
        do {
            std::uint64_t word;
            std::memcpy(&word, src, 8);
            std::memcpy(dst, &word, 8);
            src += 8;
            dst += 8;
        } while (dst < end);
        return;
    }
    if (distance == 1) {
        std::memset(dst, *src, length);
        return;
    }
    for (std::uint32_t i = 0; i < length; ++i) {
        dst[i] = src[i];
    }
}

class Inflater {
public:
    Inflater(const InflateInput& input, std::uint8_t* out, std::size_t out_size,
             const InflateProgress& progress)
        : m_reader(input), m_start(out), m_out(out), m_end(out + out_size), m_progress(progress) {
        m_next_report = m_progress.produced != nullptr && m_progress.step > 0
                            ? (m_progress.step < out_size ? m_progress.step : out_size)
                            : k_never;
    }

    bool run() {
        // Header: deflate with a window of at most 32 KiB, the check bits right, no dictionary.
        m_reader.refill();
        const std::uint32_t cmf = m_reader.take(8);
        const std::uint32_t flg = m_reader.take(8);
        if ((cmf & 15) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 ||
            (flg & 0x20) != 0 || !m_reader.within_input()) {
            return false;
        }
        bool final_block = false;
        while (!final_block) {
            m_reader.refill();
            final_block = m_reader.take(1) != 0;
            const std::uint32_t type = m_reader.take(2);
            bool ok = false;
            if (type == 0) {
                ok = stored_block();
            } else if (type == 1) {
                ok = huffman_block(m_fixed.literal, m_fixed.distance);
            } else if (type == 2) {
                ok = build_dynamic(m_reader, m_tables) &&
                     huffman_block(m_tables.literal, m_tables.distance);
            }
            if (!ok || !m_reader.within_input()) {
                return false;
            }
        }
        // The Adler-32 of the output (RFC 1950, 2.2), big-endian from the next byte boundary:
        // a stream cut off before its four bytes is refused.
        m_reader.align_to_byte();
        m_reader.refill();
        std::uint32_t check = 0;
        for (int i = 0; i < 4; ++i) {
            check = (check << 8) | m_reader.take(8);
        }
        if (!m_reader.within_input()) {
            return false;
        }
        stored_adler = check;
        return m_out == m_end && report();
    }

    std::uint32_t stored_adler = 0;

private:
    bool report() {
        if (m_progress.produced == nullptr) {
            return true;
        }
        const std::size_t done = static_cast<std::size_t>(m_out - m_start);
        const std::size_t size = static_cast<std::size_t>(m_end - m_start);
        const std::size_t left = size - done;
        // Once everything is reported, no more calls until the end.
        m_next_report =
            left == 0 ? k_never : done + (m_progress.step < left ? m_progress.step : left);
        return !m_reader.far_past_end() && m_progress.produced(m_progress.user, done);
    }

    bool stored_block() {
        m_reader.align_to_byte();
        m_reader.refill();
        const std::uint32_t length = m_reader.take(16);
        const std::uint32_t check = m_reader.take(16);
        if ((length ^ 0xffffu) != check) {
            return false;
        }
        // Byte by byte through the bit buffer: stored blocks are rare in image data, and this
        // keeps one reader position. Of a block longer than the output's rest, what fits is
        // written (and reported) before the failure, as in the Huffman blocks' checked loop.
        const std::size_t room = static_cast<std::size_t>(m_end - m_out);
        const std::uint32_t fits = length < room ? length : static_cast<std::uint32_t>(room);
        for (std::uint32_t i = 0; i < fits; ++i) {
            if ((i & 3) == 0) {
                m_reader.refill();
                if (m_reader.far_past_end()) {
                    return false;
                }
            }
            *m_out++ = static_cast<std::uint8_t>(m_reader.take(8));
            if (static_cast<std::size_t>(m_out - m_start) >= m_next_report && !report()) {
                return false;
            }
        }
        return fits == length;
    }

    // A stream holding more than the output: the output is full, its last bytes are reported
    // (the rows behind the progress calls get their checks, so that a palette index beyond the
    // palette in them is still found), and the inflate fails.
    bool overran(std::uint8_t* out) {
        m_out = out;
        if (static_cast<std::size_t>(out - m_start) >= m_next_report) {
            report();
        }
        return false;
    }

    // Most of a block runs in the fast loop, which needs no bound checks: it runs only while
    // a longest match (258 bytes) plus its eight-byte overshoot fits before the end of the
    // output, and stops at each progress point. The reader is a local copy there, so that the
    // byte stores cannot make the compiler reload it.
    bool huffman_block(const std::uint32_t* const literal,
                       const std::uint32_t* const distance_table) {
        std::uint8_t* out = m_out;
        std::uint8_t* const start = m_start;
        std::uint8_t* const end = m_end;
        constexpr std::size_t k_slack = 258 + 8 + 2;
        for (;;) {
            const std::size_t done = static_cast<std::size_t>(out - start);
            if (done >= m_next_report) {
                m_out = out;
                if (!report()) {
                    return false;
                }
            }
            const std::size_t left = static_cast<std::size_t>(end - out);
            if (left <= k_slack) {
                break;
            }
            // The fast loop's end: the next progress point or the start of the slack.
            std::size_t stop = left - k_slack;
            if (m_next_report - done < stop) {
                stop = m_next_report - done;
            }
            std::uint8_t* const fast_end = out + stop;
            BitReader reader = m_reader;
            int status = 0;  // 0 go on, 1 end of block, -1 fault
            while (out < fast_end) {
                reader.refill();
                std::uint32_t e = decode_symbol(reader, literal);
                if (entry_kind(e) == k_literal) {
                    // One or two literals: both bytes are stored (the slack has room), the
                    // output moves on by the count.
                    store_literals(out, e);
                    // After a refill at least 56 bits: two more codes of at most 15 bits each,
                    // or one and the length part of a match, surely fit.
                    e = decode_symbol(reader, literal);
                    if (entry_kind(e) == k_literal) {
                        store_literals(out, e);
                        e = decode_symbol(reader, literal);
                        if (entry_kind(e) == k_literal) {
                            store_literals(out, e);
                            continue;
                        }
                    }
                    // The rest of a match needs up to 5 + 15 + 13 bits.
                    reader.refill();
                }
                if (entry_kind(e) != k_base) {
                    status = entry_kind(e) == k_end ? 1 : -1;
                    break;
                }
                const std::uint32_t length = entry_value(e) + reader.take(entry_extra(e));
                const std::uint32_t d =
                    decode_symbol<k_distance_primary_bits>(reader, distance_table);
                const std::uint32_t distance = entry_value(d) + reader.take(entry_extra(d));
                if (entry_kind(d) != k_base || distance > static_cast<std::size_t>(out - start)) {
                    status = -1;
                    break;
                }
                const std::uint8_t* src = out - distance;
                if (distance >= 8) {
                    std::uint8_t* const match_end = out + length;
                    do {
                        std::uint64_t word;
                        std::memcpy(&word, src, 8);
                        std::memcpy(out, &word, 8);
                        src += 8;
                        out += 8;
                    } while (out < match_end);
                    out = match_end;
                } else if (distance == 1) {
                    std::memset(out, *src, length);
                    out += length;
                } else {
                    for (std::uint32_t i = 0; i < length; ++i) {
                        out[i] = src[i];
                    }
                    out += length;
                }
            }
            m_reader = reader;
            if (status != 0 || m_reader.far_past_end()) {
                m_out = out;
                return status == 1 && !m_reader.far_past_end();
            }
        }
        // The last bytes of the output, every write checked.
        for (;;) {
            if (static_cast<std::size_t>(out - start) >= m_next_report) {
                m_out = out;
                if (!report()) {
                    return false;
                }
            }
            m_reader.refill();
            if (m_reader.far_past_end()) {
                return false;
            }
            const std::uint32_t e = decode_symbol(m_reader, literal);
            if (entry_kind(e) == k_literal) {
                if (static_cast<std::size_t>(end - out) < entry_extra(e)) {
                    if (out < end) {
                        *out++ = static_cast<std::uint8_t>(entry_value(e));
                    }
                    return overran(out);
                }
                out[0] = static_cast<std::uint8_t>(entry_value(e));
                if (entry_extra(e) == 2) {
                    out[1] = static_cast<std::uint8_t>(entry_value(e) >> 8);
                }
                out += entry_extra(e);
                continue;
            }
            if (entry_kind(e) != k_base) {
                m_out = out;
                return entry_kind(e) == k_end;
            }
            const std::uint32_t length = entry_value(e) + m_reader.take(entry_extra(e));
            const std::uint32_t d =
                decode_symbol<k_distance_primary_bits>(m_reader, distance_table);
            if (entry_kind(d) != k_base) {
                return false;
            }
            const std::uint32_t distance = entry_value(d) + m_reader.take(entry_extra(d));
            if (distance > static_cast<std::size_t>(out - start)) {
                return false;
            }
            if (length > static_cast<std::size_t>(end - out)) {
                const auto fits = static_cast<std::uint32_t>(end - out);
                copy_match(out, distance, fits, end);
                return overran(out + fits);
            }
            copy_match(out, distance, length, end);
            out += length;
        }
    }

    BitReader m_reader;
    std::uint8_t* const m_start;
    std::uint8_t* m_out;
    std::uint8_t* const m_end;
    static constexpr std::size_t k_never = ~std::size_t{0};
    std::size_t m_next_report;  // output offset of the next progress call
    const InflateProgress m_progress;
    const FixedTables& m_fixed = fixed_tables();
    Tables m_tables;
};

bool little_endian() {
    const std::uint16_t probe = 1;
    std::uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

}  // namespace

bool zlib_inflate(const InflateInput& input, std::uint8_t* out, std::size_t out_size,
                  const InflateProgress& progress, std::uint32_t& stored_adler) {
    if (!little_endian() || input.data == nullptr) {
        return false;
    }
    Inflater inflater(input, out, out_size, progress);
    if (!inflater.run()) {
        return false;
    }
    stored_adler = inflater.stored_adler;
    return true;
}

}  // namespace bimg::png
