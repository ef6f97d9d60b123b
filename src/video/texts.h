#pragma once

// The messages of the editor's saves and exports, in Japanese and English;
// each is picked in the UI language of the moment it is produced. The marker
// "[canceled]" is the same in both: the page shows nothing for it.

#include <string>
#include <string_view>

namespace orvane::video {

struct Text {
    std::string_view japanese;
    std::string_view english;
    std::string pick(bool in_english) const { return std::string(in_english ? english : japanese); }
};

inline constexpr std::string_view canceled_marker = "[canceled]";
inline constexpr Text source_not_found { "元の動画が見つかりません", "The source video was not found" };
inline constexpr Text nothing_would_remain { "残す区間がありません", "Nothing would remain" };
inline constexpr Text cannot_export { "書き出せませんでした。保存先のフォルダを確認してください",
    "Couldn't export. Check the save folder" };
inline constexpr Text cannot_save { "保存できませんでした。もう一度お試しください", "Couldn't save. Please try again" };
inline constexpr Text took_too_long { "時間がかかりすぎたため中止しました。もう一度お試しください",
    "This took too long and was stopped. Please try again" };

}
