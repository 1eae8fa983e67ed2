#include "tarnwick_testing/picture.h"

#include <stb/stb_image.h>

#include <cstddef>

namespace tarnwick::testkit {

bool load_picture(const std::string& path, Picture& picture, std::string* reason) {
    picture = Picture{};
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (data == nullptr) {
        if (reason != nullptr) {
            *reason = stbi_failure_reason();
        }
        return false;
    }
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.texels.assign(data, data + std::size_t{picture.width} * picture.height * 4);
    stbi_image_free(data);
    return true;
}

}  // namespace tarnwick::testkit
