#pragma once

// The one reply of a command call, and the encoders of each result kind.

#include "commands/command_types.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::commands {

enum class ReplyStatus {
    none,
    ok,
    error,
};

struct Reply {
    ReplyStatus status = ReplyStatus::none;
    // On ok the result as compact JSON text; on error the error text itself.
    std::string text;

    static Reply success(std::string json_text) { return { ReplyStatus::ok, std::move(json_text) }; }
    static Reply failure(std::string error_text) { return { ReplyStatus::error, std::move(error_text) }; }

    // The reply as one JSON value: the result, or the error text as a JSON
    // string (invalid UTF-8 replaced, so an error always encodes).
    std::string json() const;
};

// The answer of a command whose owner is not built yet.
Reply not_available(std::string_view command);

// Compact JSON of one value of each result kind. Fails with the encoder's text
// for a text that is not UTF-8.
Result<std::string> encode(bool value);
Result<std::string> encode(std::uint32_t value);
Result<std::string> encode(std::uint64_t value);
Result<std::string> encode(const std::string& value);
Result<std::string> encode(const Json& value);

template<class T>
Result<std::string> encode(const std::optional<T>& value)
{
    return value ? encode(*value) : Result<std::string>("null");
}

// Lists, pairs and maps go through Json, which writes them in order.
template<class T>
Result<std::string> encode(const std::vector<T>& value) { return encode(Json(value)); }
template<class T, std::size_t N>
Result<std::string> encode(const std::array<T, N>& value) { return encode(Json(value)); }
template<class A, class B>
Result<std::string> encode(const std::pair<A, B>& value) { return encode(Json::array({ value.first, value.second })); }
inline Result<std::string> encode(const std::map<std::string, std::string>& value) { return encode(Json(value)); }

// A body's outcome as the reply: the encoded value, or the body's error text.
template<class T>
Reply encode_result(const Result<T>& outcome)
{
    if (!outcome)
        return Reply::failure(outcome.error());
    auto text = encode(*outcome);
    return text ? Reply::success(std::move(*text)) : Reply::failure(std::move(text.error()));
}

inline Reply encode_result(const Result<void>& outcome)
{
    return outcome ? Reply::success("null") : Reply::failure(outcome.error());
}

}
