#include "json/errors.h"

#include "json/text.h"

#include <charconv>
#include <cmath>

namespace orvane::json {

std::string kind_bool(bool value)
{
    return value ? "boolean `true`" : "boolean `false`";
}

std::string kind_integer(std::uint64_t value)
{
    return "integer `" + std::to_string(value) + "`";
}

std::string kind_integer(std::int64_t value)
{
    return "integer `" + std::to_string(value) + "`";
}

std::string kind_float(double value)
{
    return "floating point `" + format_float(value) + "`";
}

std::string kind_string(std::string_view value)
{
    std::string out = "string ";
    append_quoted(out, value, Escapes::quoted_value);
    return out;
}

std::string format_float(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    if (value == 0)
        return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits, read off the scientific form "d.ddde±x".
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, result.ptr);
    bool negative = text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    auto e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
    // The value is 0.d1d2d3... * 10^point.
    int length = static_cast<int>(digits.size());
    int point = exponent + 1;

    std::string out = negative ? "-" : "";
    if (point > 0 && point <= 16) {
        if (length <= point) {
            out += digits;
            out.append(static_cast<std::size_t>(point - length), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<std::size_t>(point));
            out += '.';
            out.append(digits, static_cast<std::size_t>(point));
        }
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        out += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    return out;
}

namespace {

    std::string refusal(std::string_view what, std::string_view kind, std::string_view expected)
    {
        std::string out(what);
        out += kind;
        out += ", expected ";
        out += expected;
        return out;
    }

}

std::string invalid_type(std::string_view kind, std::string_view expected)
{
    return refusal("invalid type: ", kind, expected);
}

std::string invalid_value(std::string_view kind, std::string_view expected)
{
    return refusal("invalid value: ", kind, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected)
{
    std::string out = "invalid length " + std::to_string(length) + ", expected ";
    out += expected;
    return out;
}

std::string duplicate_field(std::string_view key)
{
    std::string out = "duplicate field `";
    out += key;
    out += '`';
    return out;
}

std::string missing_field(std::string_view key)
{
    std::string out = "missing field `";
    out += key;
    out += '`';
    return out;
}

}
