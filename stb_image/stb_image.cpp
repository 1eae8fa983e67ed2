// The one unit that compiles the stb image decoder, for the tool and every benchmark and test: its
// default configuration (every format, no vertical flip, short failure reasons), except that every
// block it allocates starts zeroed. On corrupt files the decoder can read memory it never wrote
// (JPEG Huffman tables that were never defined, pixel rows of a truncated TGA, PNM or HDR file);
// zeroed blocks turn those reads into defined values instead of leaked heap bytes. The decoder's
// own warnings stay out of our -Werror builds because its header is included as a system header;
// this unit keeps every warning flag of the project for the few lines that are ours.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uintptr_t k_huge_page_bytes = std::uintptr_t{2} << 20;

// Asks for transparent huge pages on the whole 2 MiB pages inside a large block, before any of
// it is touched. The decoder fills its blocks whole (the inflated rows, the pixels): in 4 KiB
// pages an RGBA picture of 2048 x 2048 texels costs about 8,000 page faults, a sixth of its
// decode time (measured), and a system that gives huge pages only on request (madvise mode) now
// gives them here. Only the memory's page size changes; a refused advice changes nothing.
void advise_huge_pages(void* block, std::size_t size) {
    if (block == nullptr || size < 2 * k_huge_page_bytes) {
        return;
    }
    const auto first = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t start = (first + k_huge_page_bytes - 1) & ~(k_huge_page_bytes - 1);
    const std::uintptr_t end = (first + size) & ~(k_huge_page_bytes - 1);
    if (end > start) {
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
}

void* stbi_zeroed_malloc(std::size_t size) {
    void* block = std::calloc(1, size);
    advise_huge_pages(block, size);
    return block;
}

// Grows or shrinks a block; bytes beyond the old size are zero like a fresh block. A new zeroed
// block plus a copy, rather than realloc plus clearing the tail: corrupt PNG chunk lengths make
// the decoder ask for up to 2 GiB before it finds the data missing, and clearing that tail would
// touch every page, where a fresh calloc block stays untouched address space.
void* stbi_zeroed_realloc(void* block, std::size_t old_size, std::size_t new_size) {
    void* resized = std::calloc(1, new_size);
    if (resized == nullptr) {
        return nullptr;  // as realloc: the old block stays valid and owned by the caller
    }
    advise_huge_pages(resized, new_size);
    if (block != nullptr) {
        std::memcpy(resized, block, old_size < new_size ? old_size : new_size);
        std::free(block);
    }
    return resized;
}

}  // namespace

// Only the sized resize is given: the decoder calls no other, and a plain STBI_REALLOC (which
// cannot know the old size, so cannot zero the tail) would fail to compile if it ever did.
#define STBI_MALLOC(size) stbi_zeroed_malloc(size)
#define STBI_REALLOC_SIZED(block, old_size, new_size) stbi_zeroed_realloc(block, old_size, new_size)
#define STBI_FREE(block) std::free(block)

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
