// The 200 KB PNG that declares 40,000 × 40,000 pixels on every road of the
// image operations: each answers with the decoders' refusal instead of
// taking gigabytes.

#include "image/batch/batch.h"
#include "image/combine/combine.h"
#include "image/heal/heal.h"
#include "image/save/format_convert.h"

#include "files.h"
#include "image_support.h"
#include "paths.h"
#include "pictures.h"
#include "pixels/base64.h"
#include "pixels/still_encoders.h"
#include "platform/image_codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::image {
namespace {

    namespace fs = std::filesystem;

    class ImageDecoderBomb : public ::testing::Test {
    protected:
        void SetUp() override
        {
            char pattern[] = "/tmp/orvane-bomb-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            m_dir = pattern;
            std::ofstream(bomb(), std::ios::binary) << testing::bomb_png();
            auto small = pixels::encode_png(testing::solid(8, 6, { 10, 20, 30, 255 }));
            std::ofstream(m_dir / "small.png", std::ios::binary).write(
                reinterpret_cast<const char*>(small->data()), std::streamsize(small->size()));
            m_services.save_dir = [this]() -> std::expected<fs::path, std::string> { return m_dir; };
            m_services.resolve_with_stash = [](std::string_view path) { return fs::path(path); };
            m_services.english = [] { return true; };
        }
        void TearDown() override { fs::remove_all(m_dir); }

        fs::path bomb() const { return m_dir / "bomb.png"; }
        std::string small() const { return (m_dir / "small.png").string(); }

        fs::path m_dir;
        ImageServices m_services;
    };

    TEST_F(ImageDecoderBomb, EveryOperationRefusesIt)
    {
        const std::string refusal = decode::k_memory_limit_text;
        auto codec = platform::make_linux_image_codec();
        BatchOpts batch;
        batch.resize_mode = "longEdge";
        batch.long_edge = 100;
        batch.percent = 100;
        batch.format = "png";
        batch.jpeg_quality = 90;
        CombineOpts combine;
        combine.direction = "horizontal";
        combine.size_match = "original";
        auto text_of = [](auto result) -> std::expected<std::string, std::string> {
            if (!result)
                return std::unexpected(result.error());
            return std::string("opened");
        };
        BatchPreviewCache batch_cache;
        CombinePreviewCache combine_cache;
        const std::string bomb_url = pixels::data_url("image/png", testing::bomb_png());
        const std::string mask_url
            = pixels::data_url("image/png", *codec->encode_png(testing::solid(8, 6, { 255, 255, 255, 255 })));
        struct Road {
            const char* name;
            std::function<std::expected<std::string, std::string>()> open;
        };
        const Road roads[] = {
            { "decode", [&] { return text_of(decode::decode_image_any(bomb())); } },
            { "decode toward a size",
                [&] { return text_of(decode::decode_image_by_extension(bomb(), 240)); } },
            { "decode of bytes",
                [&] { return text_of(decode::decode_image_bytes(testing::bomb_png_bytes())); } },
            { "heal", [&] { return heal::heal_image(bomb_url, mask_url, "repair", 0); } },
            { "batch",
                [&] {
                    return text_of(batch_process_file(m_services, bomb().string(), batch, m_dir / "out"));
                } },
            { "batch preview",
                [&] {
                    return text_of(
                        batch_preview(m_services, batch_cache, bomb().string(), batch, 400, false));
                } },
            { "combine",
                [&] {
                    return text_of(combine_decode_all({ small(), bomb().string() }));
                } },
            { "combine preview",
                [&] {
                    return text_of(combine_preview(
                        m_services, combine_cache, { small(), bomb().string() }, combine, 800));
                } },
            { "combine save",
                [&] {
                    return combine_save(
                        m_services, { small(), bomb().string() }, combine, m_dir.string(), "png", 90);
                } },
            { "conversion", [&] { return save::convert_image_format({}, bomb(), "webp"); } },
        };
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            auto answer = road.open();
            ASSERT_FALSE(answer);
            EXPECT_TRUE(answer.error().ends_with(refusal)) << answer.error();
        }
        EXPECT_FALSE(fs::exists(m_dir / "bomb.webp"));
        EXPECT_FALSE(fs::exists(m_dir / "combined.png"));
    }

    // What `work` answers when run in a child process that may take at most
    // 1 GiB more address space than it has: a decoder that sizes a buffer
    // from the header before checking it fails there (or dies) instead of
    // taking the machine's memory.
    std::string answer_with_little_memory(const std::function<std::string()>& work)
    {
        int out[2];
        if (pipe(out) != 0)
            return "no pipe";
        const pid_t child = fork();
        if (child == 0) {
            ::close(out[0]);
            std::ifstream status("/proc/self/statm");
            std::uint64_t pages = 0;
            status >> pages;
            const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
            const rlimit limit { room, room };
            setrlimit(RLIMIT_AS, &limit);
            const std::string answer = work();
            (void)!::write(out[1], answer.data(), answer.size());
            _exit(0);
        }
        ::close(out[1]);
        const std::string answer = testing::read_until_closed(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status))
            return "died of signal " + std::to_string(WTERMSIG(status));
        return answer;
    }

    // Tiny files of every format whose headers declare the largest sizes the
    // format can hold: every road a file or a page's bytes take refuses each
    // with the allowance's or the pixel limit's words before any pixel
    // buffer, libpng's, libtiff's and the other libraries' own included.
    TEST(HugeDeclaredSizes, EveryFormatIsRefusedBeforeItsPixels)
    {
        const fs::path seeds = fs::path(testing::fixtures_dir()) / "image_fuzz";
        const std::string memory = decode::k_memory_limit_text;
        struct Case {
            const char* file;
            std::string refusal;
            // TGA has no signature: bytes alone are not one.
            std::string bytes_refusal = "";
        };
        const Case cases[] = {
            { "png/bomb-max-side.png", memory },
            { "jpeg/bomb-max-side.jpg", memory },
            { "gif/bomb-max-side.gif", memory },
            { "webp/heavy-max-side.webp", memory },
            { "webp/bomb-max-side-anim.webp", memory },
            { "tiff/bomb-max-side.tif", memory },
            { "bmp/bomb-max-side.bmp", memory },
            { "other/bomb-max-side-png.ico", memory },
            { "other/bomb-max-side-bmp.ico", memory },
            { "jxl/bomb-max-side.jxl", memory },
            { "avif/bomb-max-side.avif",
                "The image is too large: 4294967295 × 4294967295 pixels, more than the 268435456 allowed" },
            { "exr/bomb-max-side.exr",
                "The image is too large: 65536 × 65536 pixels, more than the 268435456 allowed" },
            { "other/bomb-max-side.ff", memory },
            { "other/bomb-max-side.ppm", memory },
            { "other/bomb-max-side.hdr", memory },
            { "other/bomb-max-side.tga", memory, decode::k_format_unknown_text },
        };
        auto error_of = [](auto result) { return result ? std::string("decoded") : result.error(); };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.file);
            const fs::path path = seeds / c.file;
            const std::string file = testing::read_file(path);
            const std::span bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
            ASSERT_LT(bytes.size(), 4096u);
            const std::string answers = answer_with_little_memory([&] {
                return error_of(decode::decode_image_any(path)) + "|"
                    + error_of(decode::decode_image_by_extension(path, 240)) + "|"
                    + error_of(decode::decode_image_bytes(bytes)) + "|"
                    + error_of(decode::as_rgba8(decode::decode_image_any(path)));
            });
            const std::string& bytes_refusal = c.bytes_refusal.empty() ? c.refusal : c.bytes_refusal;
            EXPECT_EQ(answers, c.refusal + "|" + c.refusal + "|" + bytes_refusal + "|" + c.refusal);
        }
    }

}
}
