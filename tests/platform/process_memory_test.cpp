#include "platform/process_memory.h"

#include "resident_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>
#include <unistd.h>

namespace orvane::platform {
namespace {

    // Each capture allocates its frame and an encode buffer, keeps a small
    // record made after them (a log line, a cache entry) and frees the two
    // big ones. Once the first frame was freed, the allocator's default
    // serves the later ones from the heap, where the small record keeps
    // their pages: 12 MB stayed in the process from the second capture on.
    TEST(ProcessMemory, FreedFramesLeaveTheProcessEvenBehindASmallRecord)
    {
        return_large_blocks_to_the_system();
        constexpr std::size_t frame = 1920u * 1080u * 4u;
        std::vector<std::unique_ptr<char[]>> records;
        long before = resident_bytes();
        for (int capture = 0; capture < 4; ++capture) {
            auto* pixels = static_cast<char*>(std::malloc(frame));
            auto* encoded = static_cast<char*>(std::malloc(frame / 2));
            ASSERT_TRUE(pixels && encoded);
            std::memset(pixels, capture + 1, frame);
            std::memset(encoded, capture + 1, frame / 2);
            records.push_back(std::make_unique<char[]>(256));
            std::free(pixels);
            std::free(encoded);
            SCOPED_TRACE(capture);
            EXPECT_LT(resident_bytes() - before, long(frame / 4));
        }
        EXPECT_STREQ(std::getenv("MALLOC_MMAP_THRESHOLD_"), "1048576");
    }

}
}
