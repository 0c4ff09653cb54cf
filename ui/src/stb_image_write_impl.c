/* stb_image_write's implementation; only stbi_write_png_to_mem is used. */
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
