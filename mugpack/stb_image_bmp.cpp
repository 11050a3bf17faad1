// The one translation unit that holds stb_image's decoder, cut down to what
// the packer needs: Windows bitmaps, from memory.

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// The programs run on one thread: the reason for a failure need not be kept
// per thread.
#define STBI_NO_THREAD_LOCALS
#include <stb_image.h>
