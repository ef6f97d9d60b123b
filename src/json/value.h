#pragma once

// A parsed JSON value: what command arguments arrive as. Numbers keep the
// kind they were written in (u64, i64 or f64, see NumberKind), objects keep
// their members in the order of the text with each key once (a repeated key's
// later value replaces the earlier one in place) and offer a view in ascending
// byte order of the keys, the order record decoders visit them in.
//
// Values are plain data: copyable, movable, safe to read from many threads.

#include "json/reader.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::json {

struct Member;

class Value {
public:
    enum class Kind {
        null,
        boolean,
        u64,
        i64,
        f64,
        string,
        array,
        object,
    };
    using Array = std::vector<Value>;
    using Object = std::vector<Member>;

    // Defined below, where Member is complete.
    Value();
    Value(std::nullptr_t);
    Value(bool value);
    Value(std::uint64_t value);
    Value(std::int64_t value);
    // A literal integer takes the kind the reader would give it.
    Value(int value);
    Value(double value);
    Value(std::string value);
    Value(const char* value);
    Value(Array value);
    // Members with repeated keys keep the last value, at the first one's place.
    explicit Value(Object value);

    Kind kind() const { return static_cast<Kind>(m_data.index()); }
    bool is_null() const { return kind() == Kind::null; }
    bool is_string() const { return kind() == Kind::string; }
    bool is_array() const { return kind() == Kind::array; }
    bool is_object() const { return kind() == Kind::object; }

    // Accessors for the kind at hand; calling one for another kind throws
    // std::bad_variant_access.
    bool as_bool() const { return std::get<bool>(m_data); }
    std::uint64_t as_u64() const { return std::get<std::uint64_t>(m_data); }
    std::int64_t as_i64() const { return std::get<std::int64_t>(m_data); }
    double as_f64() const { return std::get<double>(m_data); }
    const std::string& as_string() const { return std::get<std::string>(m_data); }
    const Array& as_array() const { return std::get<Array>(m_data); }
    // Members in the order of the text.
    const Object& as_object() const { return std::get<Object>(m_data); }

    // An object's members in ascending byte order of their keys. Empty for
    // any other kind.
    std::vector<const Member*> sorted_members() const;
    // The value of an object's member, or nullptr (also for other kinds).
    const Value* find(std::string_view key) const;

    bool operator==(const Value&) const;

private:
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>
        m_data;
};

struct Member {
    std::string key;
    Value value;

    bool operator==(const Member&) const = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) { }
inline Value::Value(bool value)
    : m_data(value)
{
}
inline Value::Value(std::uint64_t value)
    : m_data(value)
{
}
inline Value::Value(std::int64_t value)
    : m_data(value)
{
}
inline Value::Value(int value)
{
    if (value < 0)
        m_data = static_cast<std::int64_t>(value);
    else
        m_data = static_cast<std::uint64_t>(value);
}
inline Value::Value(double value)
    : m_data(value)
{
}
inline Value::Value(std::string value)
    : m_data(std::move(value))
{
}
inline Value::Value(const char* value)
    : m_data(std::string(value))
{
}
inline Value::Value(Array value)
    : m_data(std::move(value))
{
}

// The kind text of a value for "invalid type" and "invalid value" messages
// ("null", "boolean `true`", "integer `-5`", "floating point `1.5`",
// "string \"a\"", "sequence", "map").
std::string describe(const Value& value);

// Parses one value at the reader's position, nested arrays and objects taking
// one level of the reader's nesting limit each.
Result<Value> parse_value(Reader& reader);

// Parses a whole text: one value and white space around it. Fails with the
// reader's messages, which end with their position. Recursion is bounded by
// the nesting limit of 128.
std::expected<Value, std::string> parse(std::string_view text);

}
