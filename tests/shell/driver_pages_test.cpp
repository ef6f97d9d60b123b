// Which of a library's mappings the web process extension may unmap, and that
// unmapping them loses no byte: clean file pages come back from the file, and
// a read-only segment holding private copies (relocated data) is left alone.

#include "shell/driver_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace orvane::shell;

namespace {

// One smaps entry: the header line and its Anonymous figure (none: no line).
std::string entry(std::string const& header, std::optional<int> anonymous)
{
    std::string text = header + "\nSize:                100 kB\nRss:                  40 kB\n";
    if (anonymous)
        text += "Anonymous:       " + std::to_string(*anonymous) + " kB\n";
    return text + "VmFlags: rd mr mw me\n";
}

}

TEST(DriverPages, OnlyCleanReadOnlyPrivateMappingsOfTheNamedFileAreChosen)
{
    struct Case {
        char const* name;
        std::string header;
        std::optional<int> anonymous;
        bool chosen;
    };
    std::vector<Case> const cases {
        { "code", "7f0000000000-7f0000100000 r-xp 00000000 fe:00 1 /usr/lib/libLLVM-15.so.1", 0, true },
        { "read-only data", "7f0000200000-7f0000300000 r--p 00100000 fe:00 1 /usr/lib/libLLVM-15.so.1", 0, true },
        { "relocated data", "7f0000300000-7f0000400000 r--p 00200000 fe:00 1 /usr/lib/libLLVM-15.so.1", 8, false },
        { "writable data", "7f0000400000-7f0000500000 rw-p 00300000 fe:00 1 /usr/lib/libLLVM-15.so.1", 0, false },
        { "shared mapping", "7f0000500000-7f0000600000 r--s 00000000 fe:00 1 /usr/lib/libLLVM-15.so.1", 0, false },
        { "no Anonymous line", "7f0000600000-7f0000700000 r-xp 00000000 fe:00 1 /usr/lib/libLLVM-15.so.1", {},
            false },
        { "folder of that name", "7f0000700000-7f0000800000 r-xp 00000000 fe:00 2 /opt/libLLVM/libz.so.1", 0, false },
        { "another library", "7f0000800000-7f0000900000 r-xp 00000000 fe:00 3 /usr/lib/libc.so.6", 0, false },
        { "deleted file", "7f0000900000-7f0000a00000 r-xp 00000000 fe:00 1 /usr/lib/libLLVM-15.so.1 (deleted)", 0,
            false },
        { "anonymous", "7f0000a00000-7f0000b00000 r--p 00000000 00:00 0 ", 0, false },
        { "guard", "7f0000b00000-7f0000c00000 ---p 00000000 fe:00 1 /usr/lib/libLLVM-15.so.1", 0, false },
    };
    for (auto const& c : cases) {
        // Between two chosen neighbours, so that one entry's figures never
        // leak into the next one's verdict.
        auto const before = entry("6f0000000000-6f0000001000 r-xp 00000000 fe:00 1 /usr/lib/libLLVM-15.so.1", 0);
        auto const after = entry("8f0000000000-8f0000001000 r-xp 00000000 fe:00 1 /usr/lib/libLLVM-15.so.1", 0);
        auto const ranges = clean_library_mappings(before + entry(c.header, c.anonymous) + after, "libLLVM");
        std::vector<MappedRange> expected { { 0x6f0000000000, 0x6f0000001000 } };
        if (c.chosen)
            expected.push_back({ std::stoull(c.header.substr(0, 12), nullptr, 16),
                std::stoull(c.header.substr(13, 12), nullptr, 16) });
        expected.push_back({ 0x8f0000000000, 0x8f0000001000 });
        EXPECT_EQ(ranges, expected) << c.name;
    }
}

TEST(DriverPages, MalformedLinesAndAnEmptyNameChooseNothing)
{
    auto const good = entry("7f0000000000-7f0000100000 r-xp 00000000 fe:00 1 /usr/lib/libLLVM-15.so.1", 0);
    EXPECT_TRUE(clean_library_mappings(good, "").empty());
    for (auto const* text : { "", "garbage\n", "7f00-zz r-xp 0 fe:00 1 /usr/lib/libLLVM.so\nAnonymous: 0 kB\n",
             "7f10-7f00 r-xp 0 fe:00 1 /usr/lib/libLLVM.so\nAnonymous: 0 kB\n",
             "7f00-7f10 r-xp 0 fe:00 1 /usr/lib/libLLVM.so\nAnonymous: none\n" })
        EXPECT_TRUE(clean_library_mappings(text, "libLLVM").empty()) << text;
}

// A file of our own mapped as the loader maps a library: a clean read-only
// segment, and a segment written while writable and then protected, as
// relocated data is.
TEST(DriverPages, DroppingUnmapsCleanPagesAndKeepsPrivateCopies)
{
    auto const path = std::filesystem::temp_directory_path()
        / ("orvane-driver-pages-" + std::to_string(::getpid()) + ".so");
    auto const page = std::size_t(::sysconf(_SC_PAGESIZE));
    std::string const bytes(page * 8, 'f');
    std::ofstream(path, std::ios::binary) << bytes;
    int const fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto* clean = static_cast<char*>(::mmap(nullptr, bytes.size(), PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0));
    auto* copied = static_cast<char*>(::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
    ::close(fd);
    ASSERT_NE(clean, MAP_FAILED);
    ASSERT_NE(copied, MAP_FAILED);
    volatile char sum = 0;
    for (std::size_t at = 0; at < bytes.size(); at += page)
        sum = char(sum + clean[at]);
    std::memset(copied, 'r', bytes.size());
    ASSERT_EQ(::mprotect(copied, bytes.size(), PROT_READ), 0);

    auto resident = [page](char* at, std::size_t size) {
        std::vector<unsigned char> pages(size / page);
        ::mincore(at, size, pages.data());
        std::size_t count = 0;
        for (auto p : pages)
            count += p & 1;
        return count;
    };
    ASSERT_EQ(resident(clean, bytes.size()), 8u);
    auto const name = path.filename().string();
    EXPECT_EQ(drop_clean_library_pages(name), bytes.size());
    // mincore tells the page cache, not the mapping: the mapping's own
    // figure is in smaps.
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::string rss_of_clean;
    bool in_clean = false;
    char header[32];
    std::snprintf(header, sizeof header, "%lx-", reinterpret_cast<unsigned long>(clean));
    while (std::getline(smaps, line)) {
        if (line.find(name) != std::string::npos)
            in_clean = line.starts_with(header);
        else if (in_clean && line.starts_with("Rss:"))
            rss_of_clean = line;
    }
    EXPECT_EQ(rss_of_clean.substr(rss_of_clean.find_first_not_of(' ', 4)), "0 kB");
    EXPECT_EQ(std::string(clean, bytes.size()), bytes);
    EXPECT_EQ(std::string(copied, bytes.size()), std::string(bytes.size(), 'r'));
    ::munmap(clean, bytes.size());
    ::munmap(copied, bytes.size());
    std::filesystem::remove(path);
}
