// The one translation unit that holds stb_image's decoder, cut down to what
// the packer needs: Windows bitmaps, from memory.

#include <cstdlib>
#include <new>

namespace {

// Memory that runs out while a bitmap is decoded ends the run as any other
// allocation does, rather than passing for a bitmap that cannot be decoded.
void* allocate_for_decoder(std::size_t size) {
    void* memory = std::malloc(size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

// Not needed for bitmaps, but stb_image takes all three or none.
[[maybe_unused]] void* reallocate_for_decoder(void* memory, std::size_t size) {
    void* moved = std::realloc(memory, size);
    if (moved == nullptr) {
        throw std::bad_alloc();
    }
    return moved;
}

} // namespace

#define STBI_MALLOC(size) allocate_for_decoder(size)
#define STBI_REALLOC(memory, size) reallocate_for_decoder(memory, size)
#define STBI_FREE(memory) std::free(memory)

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// The programs run on one thread: the reason for a failure need not be kept
// per thread.
#define STBI_NO_THREAD_LOCALS
#include <stb_image.h>
