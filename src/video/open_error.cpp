#include "video/open_error.h"

#include "platform/media_files.h"
#include "video/texts.h"

#include <cctype>
#include <optional>

namespace orvane::video {

namespace {

    constexpr Text not_found { "この動画のファイルが見つかりません。", "This video file can't be found." };
    constexpr Text in_use { "ほかのアプリが使用中のため、この動画を開けません。", "This video is in use by another app." };
    constexpr Text no_permission { "この動画のファイルを開く権限がありません。",
        "You don't have permission to open this video file." };
    constexpr Text unsupported { "この形式の動画はこの PC では開けません。", "This video format can't be opened on this computer." };
    constexpr Text damaged { "この動画のファイルは壊れているため開けません。",
        "This video file is damaged and can't be opened." };
    constexpr Text generic { "この動画を開けませんでした。", "This video couldn't be opened." };

    // The last "0x" + exactly eight hexadecimal digits in `text`.
    std::optional<std::uint32_t> last_code(std::string_view text)
    {
        std::optional<std::uint32_t> code;
        for (std::size_t at = text.find("0x"); at != std::string_view::npos; at = text.find("0x", at + 2)) {
            std::size_t digits = 0;
            while (at + 2 + digits < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + 2 + digits])))
                ++digits;
            if (digits == 8)
                code = std::uint32_t(std::stoul(std::string(text.substr(at + 2, 8)), nullptr, 16));
        }
        return code;
    }

}

std::string video_open_error_text(std::string_view error, bool regular_file, bool english)
{
    if (!regular_file)
        return not_found.pick(english);
    auto code = last_code(error);
    if (!code)
        return generic.pick(english);
    switch (platform::media_fault(*code)) {
    case platform::MediaFault::missing:
        return not_found.pick(english);
    case platform::MediaFault::in_use:
        return in_use.pick(english);
    case platform::MediaFault::no_permission:
        return no_permission.pick(english);
    case platform::MediaFault::unsupported:
        return unsupported.pick(english);
    case platform::MediaFault::damaged:
        return damaged.pick(english);
    case platform::MediaFault::none:
        break;
    }
    return generic.pick(english);
}

}
