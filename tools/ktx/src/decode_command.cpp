// decode: one mip level of a BC1, BC3, BC4, BC5, BC7 or 2D ASTC file to an RGBA PNG.

#include <cstdio>

#include "commands.h"
#include "printable_name.h"
#include "tarnwick/log.h"
#include "texture_decode.h"

namespace tarnwick::ktx {

int run_decode(const char* path, const char* png_path, std::uint32_t level) {
    LoadedKtx loaded;
    if (!load_ktx_with_header(path, loaded)) {
        return 1;
    }
    const KtxFile& file = loaded.file;
    const std::string label = format_label(file.header.gl_internal_format);
    // A level the header does not announce: named as such rather than as a broken level.
    const std::uint32_t announced =
        file.header.number_of_mipmap_levels == 0 ? 1 : file.header.number_of_mipmap_levels;
    if (level >= announced) {
        TW_LOG_ERROR("Cannot decode '%s' level %u: the file has %u mip level%s (0 to %u)",
                     tools::printable_name(path).c_str(), level, announced,
                     announced == 1 ? "" : "s", announced - 1);
        return 1;
    }
    const DecodedTexture texture = decode_level(file, loaded.data(), level);
    if (!texture.ok) {
        if (level == 0) {
            TW_LOG_ERROR("Cannot decode '%s' (%s): %s", tools::printable_name(path).c_str(),
                         label.c_str(), texture.reason);
        } else {
            TW_LOG_ERROR("Cannot decode '%s' level %u (%s): %s",
                         tools::printable_name(path).c_str(), level, label.c_str(), texture.reason);
        }
        return 1;
    }
    if (write_png_file(png_path, texture.texels.data(), texture.width, texture.height) != 0) {
        return 1;
    }
    std::printf("Decoded %s level %u (%ux%u, %s) to %s\n", tools::printable_name(path).c_str(),
                level, texture.width, texture.height, label.c_str(),
                tools::printable_name(png_path).c_str());
    return 0;
}

}  // namespace tarnwick::ktx
