// The block that a run fills whole: every byte of it is the run's, a block
// nobody could have ends the run as memory running out, and a block of
// huge pages or of ordinary ones is given back alike.

#include "platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <new>

namespace {

TEST(LargeBlock, EveryByteHoldsWhatWasWritten) {
    // 678 faces of 11520 bytes: not a whole number of huge pages.
    constexpr std::size_t size = 678 * 11520;
    std::unique_ptr<std::uint8_t[], platform::large_block_release> block(
        static_cast<std::uint8_t*>(platform::allocate_large_block(size)));
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i < size; ++i) {
        block[i] = static_cast<std::uint8_t>(i * 7);
    }
    for (std::size_t i = 0; i < size; i += 4093) {
        ASSERT_EQ(block[i], static_cast<std::uint8_t>(i * 7)) << i;
    }
    EXPECT_EQ(block[size - 1], static_cast<std::uint8_t>((size - 1) * 7));
}

// AddressSanitizer ends the process at such a request instead of failing it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool refusals_end_the_process = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool refusals_end_the_process = true;
#else
constexpr bool refusals_end_the_process = false;
#endif
#else
constexpr bool refusals_end_the_process = false;
#endif

TEST(LargeBlock, ASizeNoMemoryHoldsIsMemoryRunningOut) {
    if (refusals_end_the_process) {
        GTEST_SKIP() << "built with AddressSanitizer";
    }
    EXPECT_THROW(platform::allocate_large_block(std::numeric_limits<std::size_t>::max() / 2),
                 std::bad_alloc);
}

TEST(LargeBlock, NothingAskedIsStillABlock) {
    void* block = platform::allocate_large_block(0);
    EXPECT_NE(block, nullptr);
    platform::release_large_block(block);
}

} // namespace
