/* stb_truetype's implementation, compiled once for the library. */
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
