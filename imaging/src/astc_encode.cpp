#include "astc_encode.h"

#include <astcenc.h>

#include "astc_context_memory.h"

namespace bimg::detail {
namespace {

// Frees the context however the encode ends.
class ContextOwner {
public:
    ContextOwner() = default;
    ~ContextOwner() {
        if (m_context != nullptr) {
            astcenc_context_free(m_context);
        }
    }
    ContextOwner(const ContextOwner&) = delete;
    ContextOwner& operator=(const ContextOwner&) = delete;

    astcenc_context** out() { return &m_context; }
    astcenc_context* get() const { return m_context; }

private:
    astcenc_context* m_context = nullptr;
};

}  // namespace

float astc_quality(Quality::Enum quality) {
    switch (quality) {
        case Quality::Fastest:
            return ASTCENC_PRE_FAST;
        case Quality::Highest:
            return ASTCENC_PRE_THOROUGH;
        case Quality::Default:
            break;
    }
    return ASTCENC_PRE_MEDIUM;
}

bool astc_encode_rgba8(std::uint8_t* dst, std::size_t dst_size, const std::uint8_t* src,
                       std::uint32_t width, std::uint32_t height, float quality, bx::Error& err) {
    // Linear LDR, 4x4x1 blocks, no weighting flags. The context only ever decodes what it
    // encoded itself, which keeps its tables (and its set-up time) small.
    astcenc_config config{};
    if (astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, quality, ASTCENC_FLG_SELF_DECOMPRESS_ONLY,
                            &config) != ASTCENC_SUCCESS) {
        err.setError(k_error_code, "Unable to initialize astc config!");
        return false;
    }

    ContextOwner context;
    if (!astc_context_memory_available(1) || astcenc_context_alloc(&config, 1, context.out()) != ASTCENC_SUCCESS) {
        err.setError(k_error_code, "Unable to alloc astc context!");
        return false;
    }

    // The encoder takes a mutable slice pointer but only reads the picture, so the caller's
    // pixels are handed over as they are.
    void* slices[1] = {const_cast<std::uint8_t*>(src)};
    astcenc_image image{};
    image.dim_x = width;
    image.dim_y = height;
    image.dim_z = 1;
    image.data_type = ASTCENC_TYPE_U8;
    image.data = slices;
    const astcenc_swizzle identity = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};

    if (astcenc_compress_image(context.get(), &image, &identity, dst, dst_size, 0) !=
        ASTCENC_SUCCESS) {
        err.setError(k_error_code, "Unable to compress astc image!");
        return false;
    }
    return true;
}

}  // namespace bimg::detail
