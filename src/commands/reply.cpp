#include "commands/reply.h"

#include "commands/channels.h"
#include "json/text.h"

#include <charconv>
#include <cstdlib>
#include <fmt/format.h>

namespace orvane::commands {

std::string Reply::json() const
{
    if (status == ReplyStatus::ok)
        return text;
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Reply not_available(std::string_view command)
{
    return Reply::failure(fmt::format("not available yet: {}", command));
}

Result<std::string> encode(bool value)
{
    return std::string(value ? "true" : "false");
}

Result<std::string> encode(std::uint32_t value)
{
    return std::to_string(value);
}

Result<std::string> encode(std::uint64_t value)
{
    return std::to_string(value);
}

// Texts are often large (data URLs of images), so they are written here
// instead of through the general writer; the writer still names a malformed
// text.
Result<std::string> encode(const std::string& value)
{
    if (!json::is_well_formed_utf8(value))
        return encode(Json(value));
    std::string out;
    json::append_quoted(out, value, json::Escapes::json);
    return out;
}

Result<std::string> encode(const Json& value)
{
    try {
        return value.dump();
    } catch (const Json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

double f32_json(float value)
{
    char text[32];
    auto written = std::to_chars(text, text + sizeof text - 1, value);
    *written.ptr = '\0';
    return std::strtod(text, nullptr);
}

void PageChannel::send(std::string json_text) const
{
    if (m_sink)
        m_sink->send(m_window_label, m_id, std::move(json_text));
}

}
