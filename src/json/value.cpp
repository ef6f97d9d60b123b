#include "json/value.h"

#include "json/errors.h"

#include <algorithm>

namespace orvane::json {

Value::Value(Object value)
{
    if (value.size() > 1) {
        // Stable by key, so a run of equal keys keeps the order of the text:
        // its first entry keeps its place and takes the run's last value.
        std::vector<std::size_t> order(value.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return value[a].key < value[b].key; });
        std::vector<bool> dropped(value.size());
        bool any = false;
        for (std::size_t i = 0; i < order.size();) {
            std::size_t j = i + 1;
            for (; j < order.size() && value[order[j]].key == value[order[i]].key; ++j) {
                dropped[order[j]] = true;
                value[order[i]].value = std::move(value[order[j]].value);
                any = true;
            }
            i = j;
        }
        if (any) {
            std::size_t out = 0;
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (!dropped[i]) {
                    if (out != i)
                        value[out] = std::move(value[i]);
                    ++out;
                }
            }
            value.resize(out);
        }
    }
    m_data = std::move(value);
}

std::vector<const Member*> Value::sorted_members() const
{
    std::vector<const Member*> members;
    if (auto* object = std::get_if<Object>(&m_data)) {
        members.reserve(object->size());
        for (const auto& member : *object)
            members.push_back(&member);
        std::sort(
            members.begin(), members.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
    }
    return members;
}

const Value* Value::find(std::string_view key) const
{
    if (auto* object = std::get_if<Object>(&m_data)) {
        for (const auto& member : *object) {
            if (member.key == key)
                return &member.value;
        }
    }
    return nullptr;
}

bool Value::operator==(const Value& other) const
{
    return m_data == other.m_data;
}

std::string describe(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::null:
        return std::string(kind_null);
    case Value::Kind::boolean:
        return kind_bool(value.as_bool());
    case Value::Kind::u64:
        return kind_integer(value.as_u64());
    case Value::Kind::i64:
        return kind_integer(value.as_i64());
    case Value::Kind::f64:
        return kind_float(value.as_f64());
    case Value::Kind::string:
        return kind_string(value.as_string());
    case Value::Kind::array:
        return std::string(kind_sequence);
    case Value::Kind::object:
        return std::string(kind_map);
    }
    return {};
}

Result<Value> parse_value(Reader& reader)
{
    int c = reader.peek_after_whitespace();
    switch (c) {
    case -1:
        return std::unexpected(reader.peek_error(Syntax::eof_value));
    case 'n':
    case 't':
    case 'f': {
        reader.advance();
        auto result = reader.read_ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
        if (!result)
            return std::unexpected(std::move(result.error()));
        return c == 'n' ? Value() : Value(c == 't');
    }
    case '"': {
        reader.advance();
        auto text = reader.read_string_body();
        if (!text)
            return std::unexpected(std::move(text.error()));
        return Value(std::string(*text));
    }
    case '[': {
        if (auto result = reader.enter(); !result)
            return std::unexpected(std::move(result.error()));
        reader.advance();
        Value::Array items;
        auto read = reader.for_each_element([&]() -> Result<void> {
            auto item = parse_value(reader);
            if (!item)
                return std::unexpected(std::move(item.error()));
            items.push_back(std::move(*item));
            return {};
        });
        if (!read)
            return std::unexpected(std::move(read.error()));
        reader.leave();
        if (auto end = reader.end_array(); !end)
            return std::unexpected(std::move(end.error()));
        return Value(std::move(items));
    }
    case '{': {
        if (auto result = reader.enter(); !result)
            return std::unexpected(std::move(result.error()));
        reader.advance();
        Value::Object members;
        auto read = reader.for_each_member([&](std::string_view key) -> Result<void> {
            std::string owned(key);
            if (auto colon = reader.read_colon(); !colon)
                return colon;
            auto item = parse_value(reader);
            if (!item)
                return std::unexpected(std::move(item.error()));
            members.push_back(Member { std::move(owned), std::move(*item) });
            return {};
        });
        if (!read)
            return std::unexpected(std::move(read.error()));
        reader.leave();
        if (auto end = reader.end_object(); !end)
            return std::unexpected(std::move(end.error()));
        return Value(std::move(members));
    }
    default: {
        if (c != '-' && (c < '0' || c > '9'))
            return std::unexpected(reader.peek_error(Syntax::expected_value));
        auto number = reader.read_number();
        if (!number)
            return std::unexpected(std::move(number.error()));
        switch (number->kind) {
        case NumberKind::u64:
            return Value(number->u64);
        case NumberKind::i64:
            return Value(number->i64);
        default:
            return Value(number->f64);
        }
    }
    }
}

std::expected<Value, std::string> parse(std::string_view text)
{
    Reader reader(text);
    auto value = parse_value(reader);
    if (!value)
        return std::unexpected(std::move(value.error().text));
    if (auto end = reader.end_of_text(); !end)
        return std::unexpected(std::move(end.error().text));
    return std::move(*value);
}

}
