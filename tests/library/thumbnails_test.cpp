#include "library/thumbnails.h"

#include "base/siphash.h"
#include "library_support.h"
#include "pictures.h"
#include "pixels/base64.h"

#include <gtest/gtest.h>

#include <future>

namespace orvane::library {
namespace {

    using testing::LibraryFixture;

    TEST(Thumbnails, CacheNamesFollowTheFileAndTheSize)
    {
        LibraryFixture f;
        auto& thumbs = f.library().thumbnails();
        for (auto name : { "a.png", "b.JPG", "c", "d.gif", "e.bmp", "f.webp" })
            testing::write_file(f.save_dir() / name, "x");
        auto name_of = [&](const char* file, std::uint32_t max) {
            return thumbs.thumbnail_path(f.save_dir() / file, max)->filename().string();
        };
        EXPECT_TRUE(name_of("a.png", 240).ends_with("_240.png"));
        EXPECT_TRUE(name_of("b.JPG", 240).ends_with("_240_o1.png"));
        EXPECT_TRUE(name_of("c", 240).ends_with("_240_o1.png"));
        EXPECT_TRUE(name_of("d.gif", 240).ends_with("_240.png"));
        EXPECT_TRUE(name_of("e.bmp", 240).ends_with("_240.png"));
        EXPECT_TRUE(name_of("f.webp", 240).ends_with("_o1.png"));
        auto hash = fmt::format("{:016x}", base::siphash13((f.save_dir() / "a.png").string() + "\xff"));
        EXPECT_TRUE(name_of("a.png", 384).starts_with(hash + "_")) << name_of("a.png", 384);
        EXPECT_NE(name_of("a.png", 384), name_of("a.png", 512));
        auto before = name_of("a.png", 240);
        fs::last_write_time(f.save_dir() / "a.png", fs::last_write_time(f.save_dir() / "a.png") + std::chrono::seconds(5));
        EXPECT_NE(name_of("a.png", 240), before);
        EXPECT_EQ(thumbs.thumbnail_path(f.save_dir() / "gone.png", 240), std::nullopt);
    }

    TEST(Thumbnails, ScaledOnceThenServedFromTheCache)
    {
        LibraryFixture f;
        auto& thumbs = f.library().thumbnails();
        auto source = f.save_dir() / "wide.png";
        f.write_png(source, 1000, 500);
        auto first = thumbs.get_thumbnail(source.string(), std::nullopt);
        ASSERT_TRUE(first) << first.error();
        EXPECT_TRUE(first->starts_with("data:image/png;base64,"));
        auto cached = thumbs.thumbnail_path(source, 240);
        ASSERT_TRUE(fs::exists(*cached));
        auto size = testing::picture_size(*cached);
        EXPECT_EQ(size->width, 240u);
        EXPECT_EQ(size->height, 120u);
        EXPECT_EQ(thumbs.writes(), 1u);
        EXPECT_EQ(*thumbs.get_thumbnail(source.string(), 240), *first);
        EXPECT_EQ(thumbs.writes(), 1u);
        auto failed = thumbs.get_thumbnail((f.save_dir() / "broken.png").string(), 240);
        EXPECT_FALSE(failed);
    }

    TEST(Thumbnails, EveryListedFormatIsDecodedByTheProgramsOwnDecoders)
    {
        LibraryFixture f;
        auto& thumbs = f.library().thumbnails();
        for (const auto& sample : testing::write_format_samples(f.save_dir())) {
            SCOPED_TRACE(sample.name);
            auto url = thumbs.get_thumbnail((f.save_dir() / sample.name).string(), 64);
            ASSERT_TRUE(url) << url.error();
            auto thumbnail = testing::decode_picture_bytes(*pixels::decode_data_url(*url));
            ASSERT_TRUE(thumbnail) << thumbnail.error();
            const double scale = std::min(64.0 / sample.width, 64.0 / sample.height);
            EXPECT_EQ(thumbnail->width, std::uint32_t(std::lround(sample.width * scale)));
            EXPECT_EQ(thumbnail->height, std::uint32_t(std::lround(sample.height * scale)));
        }
        auto whole = thumbs.get_full_image((f.save_dir() / "h.jxl").string(), "Failed: ");
        ASSERT_TRUE(whole) << whole.error();
        auto picture = testing::decode_picture_bytes(*pixels::decode_data_url(*whole));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 4u);
        EXPECT_EQ(picture->height, 3u);
    }

    TEST(Thumbnails, PruneKeepsTheNewest)
    {
        LibraryFixture f;
        auto& thumbs = f.library().thumbnails();
        auto dir = f.local_data() / "thumbs";
        fs::create_directories(dir);
        auto now = fs::file_time_type::clock::now();
        for (int i = 0; i < 12; ++i) {
            auto path = dir / fmt::format("t{}.png", i);
            testing::write_file(path, "x");
            fs::last_write_time(path, now - std::chrono::hours(12 - i));
        }
        thumbs.prune(20);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 12);
        thumbs.prune(5);
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir))
            left.insert(entry.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string> { "t7.png", "t8.png", "t9.png", "t10.png", "t11.png" }));
    }

    // A codec whose scaling, the step after a thumbnail's decode within the
    // gate, waits until the test lets it go.
    class GatedCodec final : public platform::ImageCodec {
    public:
        explicit GatedCodec(const platform::ImageCodec& real)
            : m_real(real)
        {
        }
        pixels::RgbaImage scale_bilinear(const pixels::RgbaImage& i, std::uint32_t w, std::uint32_t h) const override
        {
            ++started;
            release.wait();
            return m_real.scale_bilinear(i, w, h);
        }
        std::expected<std::string, std::string> encode_png(const pixels::RgbaImage& i) const override
        {
            return m_real.encode_png(i);
        }
        std::expected<std::string, std::string> encode_jpeg(const pixels::RgbaImage& i, int q) const override
        {
            return m_real.encode_jpeg(i, q);
        }
        mutable std::atomic<int> started { 0 };
        std::shared_future<void> release;

    private:
        const platform::ImageCodec& m_real;
    };

    TEST(Thumbnails, AFourthDecodeWaitsForTheGate)
    {
        LibraryFixture f;
        GatedCodec codec(f.codec());
        std::promise<void> open;
        codec.release = open.get_future().share();
        Thumbnails thumbs({ .local_data = f.local_data(), .codec = &codec, .video = nullptr, .board = nullptr, .spawn = {} });
        std::vector<std::future<void>> requests;
        for (int i = 0; i < 4; ++i) {
            auto path = f.save_dir() / fmt::format("p{}.png", i);
            f.write_png(path, 8, 8);
            requests.push_back(std::async(std::launch::async, [&thumbs, path] { (void)thumbs.get_thumbnail(path.string(), 64); }));
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (codec.started < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(codec.started.load(), 3);
        EXPECT_EQ(thumbs.decodes_in_progress(), 3);
        open.set_value();
        for (auto& request : requests)
            request.get();
        EXPECT_EQ(codec.started.load(), 4);
        EXPECT_EQ(thumbs.decodes_in_progress(), 0);
    }

    class ScriptedVideo final : public platform::VideoFrames {
    public:
        std::expected<std::uint64_t, std::string> duration_ms(const fs::path&) const override
        {
            if (!duration)
                return std::unexpected(std::string("no duration"));
            return *duration;
        }
        std::expected<pixels::RgbaImage, std::string> frame_at(const fs::path&, std::uint64_t at, std::uint32_t width) const override
        {
            std::lock_guard lock(mutex);
            asked.emplace_back(at, width);
            if (failing_at.contains(at))
                return std::unexpected(std::string("no frame"));
            pixels::RgbaImage image;
            image.width = width;
            image.height = width / 2;
            image.pixels.assign(std::size_t(image.width) * image.height * 4, '\x40');
            return image;
        }
        std::optional<std::uint64_t> duration;
        std::set<std::uint64_t> failing_at;
        mutable std::mutex mutex;
        mutable std::vector<std::pair<std::uint64_t, std::uint32_t>> asked;
    };

    TEST(Thumbnails, VideoFramesSampleTimesAndThePlaceholder)
    {
        LibraryFixture f;
        struct Case {
            std::optional<std::uint64_t> duration;
            std::set<std::uint64_t> failing;
            std::vector<std::pair<std::uint64_t, std::uint32_t>> asked;
            bool placeholder;
        };
        std::vector<Case> cases = {
            { 1200, {}, { { 0, 240 } }, false },
            { 1201, {}, { { 1000, 240 } }, false },
            { 1201, { 1000 }, { { 1000, 240 }, { 0, 240 } }, false },
            { std::nullopt, { 0 }, { { 0, 240 }, { 0, 240 } }, true },
        };
        int n = 0;
        for (const auto& c : cases) {
            ScriptedVideo video;
            video.duration = c.duration;
            video.failing_at = c.failing;
            Thumbnails thumbs({ .local_data = f.local_data(), .codec = &f.codec(), .video = &video, .board = nullptr, .spawn = {} });
            auto path = f.save_dir() / fmt::format("clip{}.mp4", n++);
            testing::write_file(path, "x");
            auto url = thumbs.get_thumbnail(path.string(), 100);
            ASSERT_TRUE(url);
            EXPECT_EQ(video.asked, c.asked);
            EXPECT_EQ(url->starts_with("data:image/png;base64,"), c.placeholder);
            EXPECT_EQ(fs::exists(thumbs.video_thumbnail_path(path)), !c.placeholder);
        }
        auto placeholder = *testing::decode_picture_bytes(video_placeholder_png(f.codec()));
        EXPECT_EQ(placeholder.width, 320u);
        EXPECT_EQ(placeholder.height, 180u);
        auto pixel = [&](int x, int y) { return static_cast<unsigned char>(placeholder.pixels[(std::size_t(y) * 320 + x) * 4]); };
        EXPECT_EQ(pixel(0, 6), 58);
        EXPECT_EQ(pixel(21, 17), 58);
        EXPECT_EQ(pixel(22, 6), 32);
        EXPECT_EQ(pixel(298, 30), 58);
        EXPECT_EQ(pixel(0, 18), 32);
    }

    TEST(Thumbnails, VideosOfOneNameInTwoFoldersKeepTwoThumbnails)
    {
        LibraryFixture f;
        auto& thumbs = f.library().thumbnails();
        EXPECT_NE(thumbs.video_thumbnail_path(f.save_dir() / "a" / "clip.mp4"), thumbs.video_thumbnail_path(f.save_dir() / "b" / "clip.mp4"));
    }

    TEST(Thumbnails, FullImagesByExtensionAndFromTheStash)
    {
        LibraryFixture f;
        auto& thumbs = f.library().thumbnails();
        testing::write_file(f.save_dir() / "a.tif", "TIFFBYTES");
        testing::write_file(f.save_dir() / "a.whatever", "RAW");
        testing::write_file(f.save_dir() / "a.JPG", "JPEGBYTES");
        EXPECT_EQ(*thumbs.get_full_image((f.save_dir() / "a.tif").string(), ""), pixels::data_url("image/tiff", "TIFFBYTES"));
        EXPECT_EQ(*thumbs.get_full_image((f.save_dir() / "a.whatever").string(), ""), pixels::data_url("image/png", "RAW"));
        EXPECT_EQ(*thumbs.get_full_image((f.save_dir() / "a.JPG").string(), ""), pixels::data_url("image/jpeg", "JPEGBYTES"));

        auto gone = f.save_dir() / "kept.png";
        f.write_png(gone, 10, 10);
        auto bytes = testing::read_file(gone);
        f.library().board().stash({ gone.string() });
        fs::remove(gone);
        EXPECT_EQ(*thumbs.get_full_image(gone.string(), ""), pixels::data_url("image/png", bytes));
        EXPECT_TRUE(thumbs.get_thumbnail(gone.string(), 64));
    }

}
}
