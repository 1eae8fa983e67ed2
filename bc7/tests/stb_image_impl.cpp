// The one unit of the test programs that compiles the stb image decoder.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
