#include "radiance_screen.h"

#include <cstring>

namespace tarnwick::fuzz {

namespace {

// Reads bytes the way the decoder does from memory: past the end every read gives 0.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t get() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    bool at_end() const { return m_pos >= m_size; }

    // Consumes one header line as the decoder's tokeniser does and says whether the line was
    // empty for it: no byte kept, or a NUL first. A byte read as the file's last one ends the
    // line without being kept.
    bool skip_line_is_empty() {
        const std::uint8_t first = get();
        if (at_end() || first == '\n') {
            return true;
        }
        while (!at_end() && get() != '\n') {
        }
        return first == 0;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Walks one component of one run-length scanline. Returns 1 if it never ends, -1 on the
// decoder's own refusal (a run past the end of the line), 0 when the component is complete.
int walk_component(ByteReader& reader, int width) {
    int done = 0;
    while (done < width) {
        // A count of 0 read from the file consumes its byte and the loop moves on; past the
        // end of the data every read gives 0 again and nothing moves any more.
        if (reader.at_end()) {
            return 1;
        }
        const int left = width - done;
        int count = reader.get();
        if (count > 128) {
            reader.get();  // the repeated value
            count -= 128;
            if (count > left) {
                return -1;
            }
        } else {
            if (count > left) {
                return -1;
            }
            for (int i = 0; i < count; ++i) {
                reader.get();
            }
        }
        done += count;
    }
    return 0;
}

}  // namespace

bool is_radiance_file(const std::uint8_t* data, std::size_t size) {
    static const char k_radiance[] = "#?RADIANCE\n";
    static const char k_rgbe[] = "#?RGBE\n";
    return (size >= sizeof k_radiance - 1 &&
            std::memcmp(data, k_radiance, sizeof k_radiance - 1) == 0) ||
           (size >= sizeof k_rgbe - 1 && std::memcmp(data, k_rgbe, sizeof k_rgbe - 1) == 0);
}

bool radiance_decode_never_ends(const std::uint8_t* data, std::size_t size, int width, int height) {
    // Narrow or very wide pictures are stored flat, which always ends.
    if (!is_radiance_file(data, size) || width < 8 || width >= 32768 || height <= 0) {
        return false;
    }
    ByteReader reader(data, size);
    // Header: the signature line, variable lines up to an empty one, then the size line.
    reader.skip_line_is_empty();
    while (!reader.skip_line_is_empty()) {
    }
    reader.skip_line_is_empty();

    for (int row = 0; row < height; ++row) {
        const int c1 = reader.get();
        const int c2 = reader.get();
        int length = reader.get();
        if (c1 != 2 || c2 != 2 || (length & 0x80) != 0) {
            return false;  // not run-length coded: the rest is read flat, which ends
        }
        length = (length << 8) | reader.get();
        if (length != width) {
            return false;
        }
        for (int component = 0; component < 4; ++component) {
            const int outcome = walk_component(reader, width);
            if (outcome != 0) {
                return outcome > 0;
            }
        }
    }
    return false;
}

}  // namespace tarnwick::fuzz
