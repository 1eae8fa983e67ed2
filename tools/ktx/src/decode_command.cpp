// decode: mip level 0 of a BC7 or ASTC 4x4 file to an RGBA PNG.

#include <cstdio>

#include "commands.h"
#include "tarnwick/log.h"
#include "texture_decode.h"

namespace tarnwick::ktx {

int run_decode(const char* path, const char* png_path) {
    LoadedKtx loaded;
    if (!load_ktx_with_header(path, loaded)) {
        return 1;
    }
    const KtxFile& file = loaded.file;
    const DecodedTexture texture = decode_level0(file, loaded.data());
    if (!texture.ok) {
        TW_LOG_ERROR("Cannot decode '%s' (%s): %s", path,
                     format_label(file.header.gl_internal_format).c_str(), texture.reason);
        return 1;
    }
    if (write_png_file(png_path, texture.texels.data(), texture.width, texture.height) != 0) {
        return 1;
    }
    std::printf("Decoded %s level 0 (%ux%u, %s) to %s\n", path, texture.width, texture.height,
                format_label(file.header.gl_internal_format).c_str(), png_path);
    return 0;
}

}  // namespace tarnwick::ktx
