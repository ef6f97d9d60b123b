#include "base/shared_bytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace orvane::base {
namespace {

    TEST(SharedBytes, HoldsEveryByteAndCannotBeChangedAfterwards)
    {
        std::string data(3 * 4096 + 17, '\0');
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = char(i * 7);
        auto bytes = SharedBytes::make("test", data.data(), data.size());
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
}
