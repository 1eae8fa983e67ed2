// The benchmark's own unit of the stb image decoder.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
