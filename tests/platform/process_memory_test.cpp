#include "platform/process_memory.h"

#include "resident_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/mman.h>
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

    // Pages of memory by what each holds: '0' only zeros, 'e' one byte set
    // at its end, 's' one set at its start, 'm' one set in its middle.
    struct ZeroPagesCase {
        const char* name;
        std::string pages;
        std::size_t skip_bytes; // the range given starts this far in
        std::size_t given_pages;
    };

    class ZeroPages : public ::testing::TestWithParam<ZeroPagesCase> { };

    TEST_P(ZeroPages, GivesBackOnlyWholePagesOfZerosAndEveryByteReadsAsBefore)
    {
        const auto& c = GetParam();
        const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
        const std::size_t bytes = c.pages.size() * page;
        void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        auto* memory = static_cast<unsigned char*>(mapped);
        std::vector<unsigned char> expected(bytes, 0);
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            std::memset(memory + i * page, 0, page); // in place, as a written page is
            const std::size_t at = c.pages[i] == 'e' ? page - 1 : c.pages[i] == 's' ? 0 : page / 2;
            if (c.pages[i] != '0')
                expected[i * page + at] = memory[i * page + at] = 0x5a;
        }
        EXPECT_EQ(give_back_zero_pages(memory + c.skip_bytes, bytes - c.skip_bytes - c.skip_bytes),
            c.given_pages * page);
        EXPECT_EQ(std::memcmp(memory, expected.data(), bytes), 0);
        // A page given back takes what is written to it again.
        memory[7] = 0x33;
        EXPECT_EQ(memory[7], 0x33);
        ::munmap(mapped, bytes);
    }

    INSTANTIATE_TEST_SUITE_P(Pages, ZeroPages,
        ::testing::Values(ZeroPagesCase { "ByteAtTheEndKeepsItsPage", "0e00s0m", 0, 4 },
            ZeroPagesCase { "AllZeros", "0000", 0, 4 },
            ZeroPagesCase { "NoZeroPage", "esm", 0, 0 },
            // The range starts and ends inside pages of zeros, yet a set byte
            // before or after it shares those pages: whole pages only.
            ZeroPagesCase { "PartPagesAtTheEdgesStay", "s00e", 16, 2 },
            ZeroPagesCase { "LessThanAPage", "0", 16, 0 }),
        [](const ::testing::TestParamInfo<ZeroPagesCase>& info) { return info.param.name; });

}
}
