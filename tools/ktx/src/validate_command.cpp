// validate: every KTX 1 (or KTX 2.0) rule the file breaks, one line each; status 1 when there is any.

#include <cstdio>
#include <string>

#include "commands.h"
#include "printable_name.h"

namespace tarnwick::ktx {

int run_validate(const char* path) {
    LoadedKtx loaded;
    if (!load_ktx(path, loaded)) {
        return 1;
    }
    const KtxFile& file = loaded.file;
    const std::string name = tools::printable_name(path);
    if (loaded.is_ktx2) {
        return report_ktx2_validation(name, loaded.ktx2);
    }
    if (file.header_read) {
        const Header& h = file.header;
        std::printf("%s: KTX 1, %s (endianness bytes %s), %s, %ux%ux%u, %u mip level%s\n",
                    name.c_str(), file.big_endian ? "big-endian" : "little-endian",
                    file.big_endian ? "04 03 02 01" : "01 02 03 04",
                    format_label(h.gl_internal_format).c_str(), h.pixel_width, h.pixel_height,
                    h.pixel_depth, h.number_of_mipmap_levels,
                    h.number_of_mipmap_levels == 1 ? "" : "s");
    }
    for (const std::string& note : file.notes) {
        std::printf("%s: note: %s\n", name.c_str(), note.c_str());
    }
    for (const Problem& problem : file.problems) {
        std::printf("%s: %s\n", name.c_str(), problem.text.c_str());
    }
    if (file.valid()) {
        std::printf("%s: valid\n", name.c_str());
        return 0;
    }
    std::printf("%s: not valid (%zu problem%s)\n", name.c_str(), file.problems.size(),
                file.problems.size() == 1 ? "" : "s");
    return 1;
}

}  // namespace tarnwick::ktx
