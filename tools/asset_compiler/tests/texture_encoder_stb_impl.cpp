// The stb image decoder unit of the peak-memory measuring program.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
