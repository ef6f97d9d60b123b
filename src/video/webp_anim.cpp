#include "video/webp_anim.h"

#include <webp/encode.h>
#include <webp/mux.h>

namespace orvane::video {

struct WebpAnimEncoder::Impl {
    WebPAnimEncoder* encoder = nullptr;
    WebPConfig config {};
    ~Impl()
    {
        if (encoder)
            WebPAnimEncoderDelete(encoder);
    }
};

namespace {

    std::string encoder_text(WebPAnimEncoder* encoder)
    {
        const char* text = encoder ? WebPAnimEncoderGetError(encoder) : nullptr;
        return "webp: " + std::string(text && *text ? text : "encode failed");
    }

}

WebpAnimEncoder::WebpAnimEncoder(std::unique_ptr<Impl> impl, std::uint32_t width, std::uint32_t height)
    : m_impl(std::move(impl))
    , m_width(width)
    , m_height(height)
{
}

WebpAnimEncoder::WebpAnimEncoder(WebpAnimEncoder&&) noexcept = default;
WebpAnimEncoder& WebpAnimEncoder::operator=(WebpAnimEncoder&&) noexcept = default;
WebpAnimEncoder::~WebpAnimEncoder() = default;

std::expected<WebpAnimEncoder, std::string> WebpAnimEncoder::open(std::uint32_t width, std::uint32_t height, float quality)
{
    auto impl = std::make_unique<Impl>();
    if (!WebPConfigPreset(&impl->config, WEBP_PRESET_DEFAULT, quality))
        return std::unexpected(std::string("webp: config init failed"));
    // Method 3 of 0..6 and a second encoding thread: about twice as fast as
    // the default 4 for a small loss in size.
    impl->config.method = 3;
    impl->config.thread_level = 1;
    if (!WebPValidateConfig(&impl->config))
        return std::unexpected(std::string("webp: invalid config"));
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options))
        return std::unexpected(std::string("webp: anim options init failed"));
    options.anim_params.loop_count = 0;
    options.minimize_size = 0;
    impl->encoder = WebPAnimEncoderNew(int(width), int(height), &options);
    if (!impl->encoder)
        return std::unexpected(std::string("webp: anim encoder create failed"));
    return WebpAnimEncoder(std::move(impl), width, height);
}

std::expected<void, std::string> WebpAnimEncoder::add(std::span<const std::uint8_t> bgrx, std::int32_t time_ms)
{
    const std::size_t stride = std::size_t(m_width) * 4;
    if (bgrx.size() < stride * m_height)
        return std::unexpected(std::string("webp: frame buffer too small"));
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return std::unexpected(std::string("webp: picture init failed"));
    picture.use_argb = 1;
    picture.width = int(m_width);
    picture.height = int(m_height);
    if (!WebPPictureImportBGRX(&picture, bgrx.data(), int(stride))) {
        WebPPictureFree(&picture);
        return std::unexpected(std::string("webp: import failed"));
    }
    bool added = WebPAnimEncoderAdd(m_impl->encoder, &picture, time_ms, &m_impl->config);
    WebPPictureFree(&picture);
    if (!added)
        return std::unexpected(encoder_text(m_impl->encoder));
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> WebpAnimEncoder::finish(std::int32_t end_ms)
{
    auto impl = std::move(m_impl);
    if (!WebPAnimEncoderAdd(impl->encoder, nullptr, end_ms, nullptr))
        return std::unexpected(encoder_text(impl->encoder));
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(impl->encoder, &data)) {
        WebPDataClear(&data);
        return std::unexpected(encoder_text(impl->encoder));
    }
    if (!data.bytes || data.size == 0) {
        WebPDataClear(&data);
        return std::unexpected(std::string("webp: empty output"));
    }
    std::vector<std::uint8_t> bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return bytes;
}

}
