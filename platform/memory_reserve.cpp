#include "memory_reserve.h"

#include <cstdlib>

namespace {

// Far more than the failure path takes: a message with the longest path an
// answer can hold, and its conversions for the console. Large enough that
// the allocator maps it apart from the heap and returns the whole of it to
// the system when it is released.
constexpr std::size_t reserve_size = 256 * 1024;

void* reserve = nullptr;

} // namespace

bool set_aside_memory_reserve() {
    if (reserve == nullptr) {
        reserve = std::malloc(reserve_size);
    }
    return reserve != nullptr;
}

void release_memory_reserve() {
    std::free(reserve);
    reserve = nullptr;
}
