/* stb_image's implementation with its PNG and JPEG readers only; every other setting stays at
   its default (in particular no flip on load). */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
