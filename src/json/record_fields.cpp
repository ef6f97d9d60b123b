#include "json/record_fields.h"

#include "json/errors.h"

namespace orvane::json {

Result<int> next_value_byte(Reader& reader)
{
    int c = reader.peek_after_whitespace();
    if (c < 0)
        return std::unexpected(reader.peek_error(Syntax::eof_value));
    return c;
}

Result<std::string> read_string_value(Reader& reader)
{
    auto c = next_value_byte(reader);
    if (!c)
        return std::unexpected(c.error());
    if (*c != '"')
        return std::unexpected(reader.invalid_type_here(expected::string));
    reader.advance();
    auto body = reader.read_string_body();
    if (!body)
        return std::unexpected(body.error());
    return std::string(*body);
}

}
