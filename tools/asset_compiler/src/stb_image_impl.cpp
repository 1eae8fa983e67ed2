// The one unit that compiles the stb image decoder: its default configuration (every format,
// no vertical flip, short failure reasons), except that every block it allocates starts zeroed.
// On corrupt files the decoder can read memory it never wrote (JPEG Huffman tables that were
// never defined, pixel rows of a truncated TGA, PNM or HDR file); zeroed blocks turn those reads
// into defined values instead of leaked heap bytes.

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

void* stbi_zeroed_malloc(std::size_t size) { return std::calloc(1, size); }

// Grows or shrinks a block; bytes beyond the old size are zeroed like a fresh block.
void* stbi_zeroed_realloc(void* block, std::size_t old_size, std::size_t new_size) {
    void* grown = std::realloc(block, new_size);
    if (grown != nullptr && new_size > old_size) {
        std::memset(static_cast<unsigned char*>(grown) + old_size, 0, new_size - old_size);
    }
    return grown;
}

}  // namespace

// Only the sized resize is given: the decoder calls no other, and a plain STBI_REALLOC (which
// cannot know the old size, so cannot zero the tail) would fail to compile if it ever did.
#define STBI_MALLOC(size) stbi_zeroed_malloc(size)
#define STBI_REALLOC_SIZED(block, old_size, new_size) \
    stbi_zeroed_realloc(block, old_size, new_size)
#define STBI_FREE(block) std::free(block)

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
