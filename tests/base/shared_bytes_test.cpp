#include "base/shared_bytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace orvane::base {
namespace {

    std::string patterned(std::size_t size)
    {
        std::string data(size, '\0');
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = char(i * 7);
        return data;
    }

    TEST(SharedBytes, HoldsEveryByteAndCannotBeChangedAfterwards)
    {
        const std::string data = patterned(3 * 4096 + 17);
        for (bool set_aside : { false, true }) {
            SCOPED_TRACE(set_aside ? "written into space set aside" : "written fresh");
            std::expected<SharedBytes, std::string> bytes = std::unexpected(std::string("not made"));
            if (set_aside) {
                auto space = SharedBytesSpace::make("test", data.size());
                ASSERT_TRUE(space.has_value()) << space.error();
                bytes = SharedBytes::make(std::move(*space), data.data(), data.size());
            } else {
                bytes = SharedBytes::make("test", data.data(), data.size());
            }
            ASSERT_TRUE(bytes.has_value()) << bytes.error();
            ASSERT_EQ(bytes->size(), data.size());
            EXPECT_EQ(lseek(bytes->fd(), 0, SEEK_END), off_t(data.size()));
            void* mapped = mmap(nullptr, data.size(), PROT_READ, MAP_SHARED, bytes->fd(), 0);
            ASSERT_NE(mapped, MAP_FAILED);
            EXPECT_EQ(std::string_view(static_cast<const char*>(mapped), data.size()), data);
            munmap(mapped, data.size());
            // Sealed: no writes, no new size, no writable shared mapping, no seal taken off.
            EXPECT_EQ(pwrite(bytes->fd(), "x", 1, 0), -1);
            EXPECT_NE(ftruncate(bytes->fd(), 10), 0);
            EXPECT_EQ(mmap(nullptr, data.size(), PROT_READ | PROT_WRITE, MAP_SHARED, bytes->fd(), 0), MAP_FAILED);
            EXPECT_EQ(fcntl(bytes->fd(), F_GET_SEALS) & (F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL),
                F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
        }
    }

    // Bytes of another size would leave the reader a file longer or shorter
    // than what it was told.
    TEST(SharedBytes, SpaceSetAsideTakesOnlyBytesOfItsOwnSize)
    {
        constexpr std::size_t size = 64 * 4096;
        auto space = SharedBytesSpace::make("test", size);
        ASSERT_TRUE(space.has_value()) << space.error();
        const std::string data = patterned(size - 1);
        auto refused = SharedBytes::make(std::move(*space), data.data(), data.size());
        ASSERT_FALSE(refused.has_value());
        EXPECT_NE(refused.error().find(std::to_string(size)), std::string::npos) << refused.error();

        auto again = SharedBytesSpace::make("test", size);
        ASSERT_TRUE(again.has_value()) << again.error();
        auto bytes = SharedBytes::make(std::move(*again), patterned(size).data(), size);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        EXPECT_EQ(lseek(bytes->fd(), 0, SEEK_END), off_t(size));
    }

}
}
