// PngReader::decode: the IDAT data inflated into one buffer of exactly the expected size (each
// row its filter byte and its samples), and the rows unfiltered and widened to RGBA8 as the
// inflate passes their ends, so that they come out while they are still in cache. On large
// pictures the rows are done by a second thread following the inflate, which then never waits
// for them; where that thread cannot start, the inflating thread does the rows itself.
#include <bimg/png_reader.h>
#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "png/png_adler.h"
#include "png/png_chunks.h"
#include "png/png_inflate.h"
#include "png/png_rows.h"
#include "workers/worker_team.h"

namespace bimg {
namespace {

// Raw bytes inflated between two row passes: large enough that the call costs nothing, small
// enough that the rows are still in cache when they are unfiltered.
constexpr std::size_t k_rows_step_bytes = 64 * 1024;

constexpr std::uintptr_t k_huge_page_bytes = std::uintptr_t{2} << 20;

// Asks for transparent huge pages on the whole 2 MiB pages inside a block before it is first
// written: filled in 4 KiB pages, the inflated rows and the texels of a large picture cost
// thousands of page faults. Only the page size changes; a refused advice changes nothing.
void advise_huge_pages(void* block, std::size_t size) {
    if (block == nullptr || size < 2 * k_huge_page_bytes) {
        return;
    }
    const auto first = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (first + k_huge_page_bytes - 1) & ~(k_huge_page_bytes - 1);
    const std::uintptr_t end = (first + size) & ~(k_huge_page_bytes - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

struct RowPass {
    const std::uint8_t* raw = nullptr;
    std::uint8_t* rgba = nullptr;
    std::size_t row_bytes = 0;  // samples a row, without the filter byte
    std::size_t rgba_stride = 0;
    int bpp = 0;
    bool direct = false;  // RGBA: rows unfilter straight into the output
    const std::uint8_t* zero_row = nullptr;
    std::uint8_t* scratch[2] = {nullptr, nullptr};
    png::RowExpansion expansion;
    std::uint32_t height = 0;
    std::uint32_t rows_done = 0;
    const PngRowSink* sink = nullptr;
    // The Adler-32 of the raw bytes up to checked, summed while they are still in cache.
    std::uint32_t adler = 1;
    std::size_t checked = 0;
    bool palette_fault = false;  // a row held an index beyond the palette

    bool run_to(std::size_t raw_bytes) {
        adler = png::adler32(adler, raw + checked, raw_bytes - checked);
        checked = raw_bytes;
        const std::size_t rows = raw_bytes / (row_bytes + 1);
        const std::uint32_t before = rows_done;
        for (; rows_done < rows; ++rows_done) {
            const std::uint32_t y = rows_done;
            const std::uint8_t* filtered = raw + y * (row_bytes + 1);
            if (direct) {
                std::uint8_t* cur = rgba + y * rgba_stride;
                const std::uint8_t* prev = y == 0 ? zero_row : cur - rgba_stride;
                if (!png::unfilter_row(filtered, prev, cur, row_bytes, bpp)) {
                    return false;
                }
                continue;
            }
            std::uint8_t* cur = scratch[y & 1];
            const std::uint8_t* prev = y == 0 ? zero_row : scratch[(y + 1) & 1];
            if (!png::unfilter_row(filtered, prev, cur, row_bytes, bpp)) {
                return false;
            }
            if (!png::expand_row(expansion, cur, rgba + y * rgba_stride)) {
                palette_fault = true;
                return false;
            }
        }
        if (rows_done != before && sink != nullptr && sink->rowsDone != nullptr) {
            sink->rowsDone(sink->userData, rows_done);
        }
        return true;
    }

    static bool produced(void* user, std::size_t bytes) {
        return static_cast<RowPass*>(user)->run_to(bytes);
    }
};

// Inflated rows at least this large go to a second thread; below, starting it costs more than
// it saves.
constexpr std::size_t k_threaded_raw_bytes = std::size_t{1} << 20;

// The inflating thread (member 0) and the row thread (member 1) of a threaded decode. The
// inflater publishes how many raw bytes are final; the row thread unfilters up to there and
// publishes its rows, which the inflater passes on to the sink (always on the decoding thread).
struct Pipeline {
    RowPass* pass = nullptr;
    const png::InflateInput* stream = nullptr;
    std::uint8_t* raw = nullptr;
    std::size_t raw_size = 0;
    const PngRowSink* sink = nullptr;

    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t more = PTHREAD_COND_INITIALIZER;
    std::size_t produced = 0;  // under mutex
    bool ended = false;        // under mutex: the inflate has returned (produced is final)
    std::atomic<std::uint32_t> rows_done{0};
    std::atomic<bool> row_fault{false};
    std::uint32_t rows_told = 0;     // inflating thread only
    bool inflated = false;           // inflating thread only
    std::uint32_t stored_adler = 0;  // inflating thread only

    ~Pipeline() {
        pthread_cond_destroy(&more);
        pthread_mutex_destroy(&mutex);
    }

    void publish(std::size_t bytes, bool end) {
        pthread_mutex_lock(&mutex);
        produced = bytes;
        ended = ended || end;
        pthread_cond_signal(&more);
        pthread_mutex_unlock(&mutex);
    }

    void tell_sink() {
        const std::uint32_t rows = rows_done.load(std::memory_order_acquire);
        if (rows > rows_told && sink != nullptr && sink->rowsDone != nullptr) {
            sink->rowsDone(sink->userData, rows);
        }
        rows_told = rows > rows_told ? rows : rows_told;
    }

    static bool produced_bytes(void* user, std::size_t bytes) {
        Pipeline& pipeline = *static_cast<Pipeline*>(user);
        pipeline.publish(bytes, false);
        if (pipeline.row_fault.load(std::memory_order_relaxed)) {
            return false;  // a bad row: the decode fails, no need to inflate the rest
        }
        pipeline.tell_sink();
        return true;
    }

    void inflate() {
        png::InflateProgress progress;
        progress.produced = &Pipeline::produced_bytes;
        progress.user = this;
        progress.step = k_rows_step_bytes;
        inflated = png::zlib_inflate(*stream, raw, raw_size, progress, stored_adler);
        publish(inflated ? raw_size : produced, true);
    }

    void rows() {
        std::size_t done = 0;
        for (;;) {
            pthread_mutex_lock(&mutex);
            while (produced == done && !ended) {
                pthread_cond_wait(&more, &mutex);
            }
            const std::size_t bytes = produced;
            const bool last = ended;
            pthread_mutex_unlock(&mutex);
            if (!pass->run_to(bytes)) {
                row_fault.store(true, std::memory_order_relaxed);
                return;
            }
            rows_done.store(pass->rows_done, std::memory_order_release);
            done = bytes;
            if (last) {
                return;
            }
        }
    }

    static void job(void* context, std::uint32_t index, std::uint32_t /*size*/) {
        Pipeline& pipeline = *static_cast<Pipeline*>(context);
        if (index == 0) {
            pipeline.inflate();
        } else {
            pipeline.rows();
        }
    }
};

// The IDAT chunks after the first, in turn: the zlib stream is read where it lies in the file.
struct IdatChunks {
    const std::uint8_t* file = nullptr;
    std::size_t file_size = 0;
    std::size_t next = 0;  // offset of the next chunk
    std::size_t left = 0;  // IDAT chunks still to come

    static bool next_piece(void* user, const std::uint8_t** data, std::size_t* size) {
        IdatChunks& chunks = *static_cast<IdatChunks*>(user);
        png::Chunk chunk;
        if (chunks.left == 0 ||
            !png::read_chunk(chunks.file, chunks.file_size, chunks.next, chunk)) {
            return false;
        }
        --chunks.left;
        chunks.next = chunk.next;
        *data = chunks.file + chunk.data;
        *size = chunk.length;
        return true;
    }
};

// Frees what it holds when the decode returns, whichever way.
struct Blocks {
    void* raw = nullptr;
    void* scratch = nullptr;
    Blocks() = default;
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    ~Blocks() {
        std::free(raw);
        std::free(scratch);
    }
};

}  // namespace

bool PngReader::decode(std::uint8_t* rgba, const PngRowSink* sink, PngDecodeFault* fault) const {
    PngDecodeFault ignored = PngDecodeFault::None;
    PngDecodeFault& outcome = fault != nullptr ? *fault : ignored;
    outcome = PngDecodeFault::Declined;
    if (m_data == nullptr || rgba == nullptr) {
        return false;
    }
    Blocks blocks;

    // The zlib stream, read in place across the IDAT chunks (start() found them consecutive).
    png::Chunk chunk;
    if (!png::read_chunk(m_data, m_size, m_first_idat, chunk)) {
        return false;
    }
    IdatChunks chunks;
    chunks.file = m_data;
    chunks.file_size = m_size;
    chunks.next = chunk.next;
    chunks.left = m_idat_chunks - 1;
    png::InflateInput stream;
    stream.data = m_data + chunk.data;
    stream.size = chunk.length;
    stream.next = &IdatChunks::next_piece;
    stream.user = &chunks;

    RowPass pass;
    pass.bpp = m_colour_type == 2 ? 3 : m_colour_type == 6 ? 4 : m_colour_type == 4 ? 2 : 1;
    // Samples under 8 bits are packed into bytes, which the filters take one at a time (PNG, 9.2).
    pass.row_bytes = m_depth == 8 ? std::size_t{m_width} * static_cast<std::size_t>(pass.bpp)
                                  : (std::size_t{m_width} * m_depth + 7) / 8;
    pass.rgba_stride = std::size_t{m_width} * 4;
    pass.direct = m_colour_type == 6;
    pass.height = m_height;
    pass.rgba = rgba;
    pass.expansion.width = m_width;
    pass.expansion.colour_type = m_colour_type;
    pass.expansion.depth = m_depth;
    pass.expansion.has_key = m_has_key;
    std::memcpy(pass.expansion.key, m_key, sizeof(m_key));
    pass.expansion.palette = m_palette;
    pass.expansion.palette_size = m_palette_size;

    const std::size_t raw_size = (pass.row_bytes + 1) * m_height;
    blocks.raw = std::malloc(raw_size);
    advise_huge_pages(blocks.raw, raw_size);
    advise_huge_pages(rgba, pass.rgba_stride * m_height);
    blocks.scratch = std::calloc(3, pass.row_bytes);
    if (blocks.raw == nullptr || blocks.scratch == nullptr) {
        return false;
    }
    pass.raw = static_cast<const std::uint8_t*>(blocks.raw);
    auto* scratch = static_cast<std::uint8_t*>(blocks.scratch);
    pass.zero_row = scratch;
    pass.scratch[0] = scratch + pass.row_bytes;
    pass.scratch[1] = scratch + 2 * pass.row_bytes;

    if (raw_size >= k_threaded_raw_bytes) {
        detail::WorkerTeam team(2);
        if (team.size() == 2) {
            Pipeline pipeline;
            pipeline.pass = &pass;
            pipeline.stream = &stream;
            pipeline.raw = static_cast<std::uint8_t*>(blocks.raw);
            pipeline.raw_size = raw_size;
            pipeline.sink = sink;
            team.run(&Pipeline::job, &pipeline);
            if (pass.palette_fault) {
                outcome = PngDecodeFault::PaletteIndex;
                return false;
            }
            if (!pipeline.inflated || pipeline.row_fault.load() || pass.rows_done != m_height ||
                pass.checked != raw_size || pass.adler != pipeline.stored_adler) {
                return false;
            }
            pipeline.tell_sink();
            outcome = PngDecodeFault::None;
            return true;
        }
    }
    // One thread: the rows are done between pieces of the inflate.
    pass.sink = sink;
    png::InflateProgress progress;
    progress.produced = &RowPass::produced;
    progress.user = &pass;
    progress.step = k_rows_step_bytes;
    std::uint32_t stored_adler = 0;
    const bool inflated = png::zlib_inflate(stream, static_cast<std::uint8_t*>(blocks.raw),
                                            raw_size, progress, stored_adler);
    if (pass.palette_fault) {
        outcome = PngDecodeFault::PaletteIndex;
        return false;
    }
    if (!inflated || pass.rows_done != m_height || pass.checked != raw_size ||
        pass.adler != stored_adler) {
        return false;
    }
    outcome = PngDecodeFault::None;
    return true;
}

}  // namespace bimg
