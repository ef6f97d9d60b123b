#include "shell/local_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

using namespace orvane::shell;
namespace fs = std::filesystem;

TEST(LocalFiles, RangeParsing)
{
    struct Case {
        std::string header;
        RangeParse kind;
        std::vector<ByteRange> ranges;
    };
    std::uint64_t const size = 10000;
    std::vector<Case> const cases {
        { "", RangeParse::none, {} },
        { "bytes=0-499", RangeParse::satisfiable, { { 0, 499 } } },
        { "bytes=9500-", RangeParse::satisfiable, { { 9500, 9999 } } },
        { "bytes=-500", RangeParse::satisfiable, { { 9500, 9999 } } },
        { "bytes=-20000", RangeParse::satisfiable, { { 0, 9999 } } },
        { "bytes=9000-20000", RangeParse::satisfiable, { { 9000, 9999 } } },
        { "Bytes = 0-0, -1", RangeParse::satisfiable, { { 0, 0 }, { 9999, 9999 } } },
        { "bytes=0-1,20000-30000", RangeParse::satisfiable, { { 0, 1 } } },
        { "bytes=10000-", RangeParse::unsatisfiable, {} },
        { "bytes=-0", RangeParse::unsatisfiable, {} },
        { "bytes=5-3", RangeParse::none, {} },       // malformed: the whole file
        { "bytes=a-3", RangeParse::none, {} },
        { "bytes=1", RangeParse::none, {} },
        { "items=0-3", RangeParse::none, {} },
        { "bytes=", RangeParse::none, {} },
        { "bytes=99999999999999999999-", RangeParse::none, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.header);
        auto const parsed = parse_range(c.header, size);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.ranges, c.ranges);
    }
    EXPECT_EQ(parse_range("bytes=0-", 0).kind, RangeParse::unsatisfiable);
}

class LocalFileServing : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_base = fs::temp_directory_path() / ("orvane-local-files-" + std::to_string(getpid()));
        fs::remove_all(m_base);
        fs::create_directories(m_base / "captures" / "sub");
        fs::create_directories(m_base / "elsewhere");
        std::ofstream(m_base / "captures" / "clip.mp4") << "0123456789";
        std::ofstream(m_base / "captures" / "sub" / "a b#1.png") << "png";
        std::ofstream(m_base / "elsewhere" / "secret.txt") << "secret";
        std::ofstream(m_base / "captures-evil.txt") << "sibling";
        fs::create_symlink(m_base / "elsewhere" / "secret.txt", m_base / "captures" / "escape.txt");
        fs::create_symlink(m_base / "elsewhere", m_base / "captures" / "escape-dir");
        fs::create_symlink(m_base / "captures" / "clip.mp4", m_base / "elsewhere" / "into.mp4");
        ASSERT_TRUE(m_roots.allow((m_base / "captures").string()));
    }
    void TearDown() override { fs::remove_all(m_base); }

    std::string url(fs::path const& relative) const { return local_file_url((m_base / relative).string()); }

    fs::path m_base;
    LocalRoots m_roots;
};

TEST_F(LocalFileServing, OnlyFilesInsideTheAllowedFoldersAfterLinks)
{
    struct Case {
        std::string requested;
        int status; // 0: served
    };
    auto const base = m_base.string();
    std::vector<Case> const cases {
        { base + "/captures/clip.mp4", 0 },
        { base + "/captures/sub/a b#1.png", 0 },
        { base + "/captures/./sub/a b#1.png", 0 },
        { base + "/elsewhere/into.mp4", 0 }, // a link from outside to a file inside
        { base + "/captures/missing.mp4", 404 },
        { base + "/captures/sub", 404 },
        { base + "/elsewhere/secret.txt", 403 },
        { base + "/elsewhere/missing.txt", 403 }, // no probing outside
        { base + "/captures/escape.txt", 403 },
        { base + "/captures/escape-dir/secret.txt", 403 },
        { base + "/captures/../elsewhere/secret.txt", 403 },
        { base + "/captures/sub/../clip.mp4", 403 },
        { base + "/captures-evil.txt", 403 },
        { "captures/clip.mp4", 403 },
        { "/etc/passwd", 403 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.requested);
        auto const resolved = m_roots.resolve(c.requested);
        if (c.status == 0) {
            EXPECT_TRUE(resolved);
        } else {
            ASSERT_FALSE(resolved);
            EXPECT_EQ(resolved.error().status, c.status);
        }
    }
    EXPECT_FALSE(m_roots.allow((m_base / "nowhere").string()));
    EXPECT_FALSE(m_roots.allow((m_base / "captures" / "clip.mp4").string()));
}

TEST_F(LocalFileServing, UrlsRoundTripAndAnswersCarryTheRightBytes)
{
    auto const odd = (m_base / "captures" / "sub" / "a b#1.png").string();
    EXPECT_EQ(local_file_path(local_file_url(odd)), odd);
    EXPECT_EQ(local_file_path(local_file_url(odd) + "?t=1"), odd);

    auto const whole = respond_local_file(m_roots, url("captures/clip.mp4"), "", "orvane://localhost");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.content_type, "video/mp4");
    ASSERT_TRUE(whole.stream_path);
    EXPECT_EQ(whole.stream_offset, 0u);
    EXPECT_EQ(whole.stream_length, 10u);

    auto const middle = respond_local_file(m_roots, url("captures/clip.mp4"), "bytes=2-5", "orvane://localhost");
    EXPECT_EQ(middle.status, 206);
    EXPECT_EQ(middle.body, "2345");
    EXPECT_FALSE(middle.stream_path);

    auto const tail = respond_local_file(m_roots, url("captures/clip.mp4"), "bytes=7-", "orvane://localhost");
    EXPECT_EQ(tail.status, 206);
    ASSERT_TRUE(tail.stream_path);
    EXPECT_EQ(tail.stream_offset, 7u);
    EXPECT_EQ(tail.stream_length, 3u);

    auto const content_range = [](LocalFileResponse const& response) {
        for (auto const& [name, value] : response.headers) {
            if (name == "Content-Range")
                return value;
        }
        return std::string();
    };
    EXPECT_EQ(content_range(middle), "bytes 2-5/10");
    EXPECT_EQ(content_range(tail), "bytes 7-9/10");

    auto const several = respond_local_file(m_roots, url("captures/clip.mp4"), "bytes=0-1,8-9", "orvane://localhost");
    EXPECT_EQ(several.status, 206);
    ASSERT_TRUE(several.content_type.starts_with("multipart/byteranges; boundary="));
    auto const boundary = several.content_type.substr(several.content_type.find('=') + 1);
    EXPECT_EQ(several.body,
        "\r\n--" + boundary + "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 0-1/10\r\n\r\n01" + "\r\n--"
            + boundary + "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 8-9/10\r\n\r\n89" + "\r\n--" + boundary
            + "--\r\n");

    auto const past = respond_local_file(m_roots, url("captures/clip.mp4"), "bytes=10-", "orvane://localhost");
    EXPECT_EQ(past.status, 416);
    EXPECT_EQ(content_range(past), "bytes */10");

    EXPECT_EQ(respond_local_file(m_roots, url("elsewhere/secret.txt"), "", "orvane://localhost").status, 403);
    EXPECT_EQ(respond_local_file(m_roots, url("captures/nope.mp4"), "bytes=0-1", "orvane://localhost").status, 404);
}
