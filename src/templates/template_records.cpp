#include "templates/template_records.h"

#include "json/nlohmann_value.h"
#include "json/reader.h"
#include "json/record_fields.h"
#include "json/value.h"

#include <fmt/format.h>

#include <map>
#include <optional>

namespace orvane::templates {

namespace {

    using json::Reader;
    using commands::Json;

    json::Error record_fault(std::string text) { return { std::move(text), false }; }

    json::Result<bool> read_bool(Reader& r)
    {
        auto first = json::next_value_byte(r);
        if (!first)
            return std::unexpected(first.error());
        if (*first == 't' || *first == 'f') {
            r.advance();
            auto rest = r.read_ident(*first == 't' ? "rue" : "alse");
            if (!rest)
                return std::unexpected(rest.error());
            return *first == 't';
        }
        return std::unexpected(r.invalid_type_here("a boolean"));
    }

    // Null reads as absent.
    json::Result<bool> take_null(Reader& r)
    {
        auto first = json::next_value_byte(r);
        if (!first)
            return std::unexpected(first.error());
        if (*first != 'n')
            return false;
        r.advance();
        if (auto rest = r.read_ident("ull"); !rest)
            return std::unexpected(rest.error());
        return true;
    }

    json::Result<std::optional<std::string>> read_optional_string(Reader& r)
    {
        auto null = take_null(r);
        if (!null)
            return std::unexpected(null.error());
        if (*null)
            return std::optional<std::string>();
        auto s = json::read_string_value(r);
        if (!s)
            return std::unexpected(s.error());
        return std::optional<std::string>(std::move(*s));
    }

    json::Result<std::optional<std::uint32_t>> read_rank(Reader& r)
    {
        auto null = take_null(r);
        if (!null)
            return std::unexpected(null.error());
        if (*null)
            return std::optional<std::uint32_t>();
        auto first = json::next_value_byte(r);
        if (!first)
            return std::unexpected(first.error());
        if (*first != '-' && (*first < '0' || *first > '9'))
            return std::unexpected(r.invalid_type_here("u32"));
        auto number = r.read_number();
        if (!number)
            return std::unexpected(number.error());
        if (number->kind == json::NumberKind::f64)
            return std::unexpected(r.place(record_fault(fmt::format("invalid type: floating point `{}`, expected u32", number->f64))));
        if (number->kind == json::NumberKind::i64)
            return std::unexpected(r.place(record_fault(fmt::format("invalid value: integer `{}`, expected u32", number->i64))));
        if (number->u64 > 0xFFFFFFFFu)
            return std::unexpected(r.place(record_fault(fmt::format("invalid value: integer `{}`, expected u32", number->u64))));
        return std::optional<std::uint32_t>(std::uint32_t(number->u64));
    }

    // The members of one record object: the known keys by `known`, the rest
    // into `extra`. `known` answers false for a key it does not own.
    template<class Known>
    json::Result<void> read_object(Reader& r, std::string_view name, std::map<std::string, Json>& extra, Known known)
    {
        auto first = json::next_value_byte(r);
        if (!first)
            return std::unexpected(first.error());
        if (*first != '{')
            return std::unexpected(r.invalid_type_here(name));
        if (auto entered = r.enter(); !entered)
            return entered;
        r.advance();
        auto walked = r.for_each_member([&](std::string_view key) -> json::Result<void> {
            std::string owned(key);
            if (auto colon = r.read_colon(); !colon)
                return colon;
            auto took = known(owned);
            if (!took)
                return std::unexpected(took.error());
            if (*took)
                return {};
            auto value = json::parse_value(r);
            if (!value)
                return std::unexpected(value.error());
            extra.insert_or_assign(std::move(owned), json::to_nlohmann<Json>(*value));
            return {};
        });
        if (!walked)
            return walked;
        r.leave();
        return r.end_object();
    }

    // Refuses a known key read a second time.
    struct Seen {
        std::map<std::string, bool, std::less<>> keys;
        json::Result<void> first(Reader& r, std::string_view key)
        {
            if (!keys.emplace(std::string(key), true).second)
                return std::unexpected(r.place(record_fault(fmt::format("duplicate field `{}`", key))));
            return {};
        }
        bool has(std::string_view key) const { return keys.contains(key); }
    };

    json::Result<void> require(Reader& r, const Seen& seen, std::initializer_list<std::string_view> keys)
    {
        for (auto key : keys)
            if (!seen.has(key))
                return std::unexpected(r.place(record_fault(fmt::format("missing field `{}`", key))));
        return {};
    }

    Json sorted(std::map<std::string, Json>& extra)
    {
        Json out = Json::object();
        for (auto& [key, value] : extra)
            out[key] = std::move(value);
        return out;
    }

    template<class T, class F> json::Result<bool> store(Reader& r, Seen& seen, std::string_view key, T& out, F read)
    {
        if (auto once = seen.first(r, key); !once)
            return std::unexpected(once.error());
        auto value = read(r);
        if (!value)
            return std::unexpected(value.error());
        out = std::move(*value);
        return true;
    }

    json::Result<TemplateItem> read_item(Reader& r)
    {
        TemplateItem item;
        Seen seen;
        std::map<std::string, Json> extra;
        auto read = read_object(r, "struct TemplateItem", extra, [&](std::string_view key) -> json::Result<bool> {
            if (key == "id")
                return store(r, seen, key, item.id, json::read_string_value);
            if (key == "title")
                return store(r, seen, key, item.title, json::read_string_value);
            if (key == "text")
                return store(r, seen, key, item.text, json::read_string_value);
            if (key == "secret")
                return store(r, seen, key, item.secret, read_bool);
            if (key == "cipher")
                return store(r, seen, key, item.cipher, read_optional_string);
            if (key == "title_cipher")
                return store(r, seen, key, item.title_cipher, read_optional_string);
            if (key == "rank")
                return store(r, seen, key, item.rank, read_rank);
            return false;
        });
        if (!read)
            return std::unexpected(read.error());
        if (auto missing = require(r, seen, { "id", "title", "text" }); !missing)
            return std::unexpected(missing.error());
        item.more = sorted(extra);
        return item;
    }

    json::Result<std::vector<TemplateItem>> read_items(Reader& r)
    {
        auto first = json::next_value_byte(r);
        if (!first)
            return std::unexpected(first.error());
        if (*first != '[')
            return std::unexpected(r.invalid_type_here("a sequence"));
        if (auto entered = r.enter(); !entered)
            return std::unexpected(entered.error());
        r.advance();
        std::vector<TemplateItem> items;
        auto walked = r.for_each_element([&]() -> json::Result<void> {
            auto item = read_item(r);
            if (!item)
                return std::unexpected(item.error());
            items.push_back(std::move(*item));
            return {};
        });
        if (!walked)
            return std::unexpected(walked.error());
        r.leave();
        if (auto closed = r.end_array(); !closed)
            return std::unexpected(closed.error());
        return items;
    }

    json::Result<TemplateGroup> read_group(Reader& r)
    {
        TemplateGroup group;
        Seen seen;
        std::map<std::string, Json> extra;
        auto read = read_object(r, "struct TemplateGroup", extra, [&](std::string_view key) -> json::Result<bool> {
            if (key == "id")
                return store(r, seen, key, group.id, json::read_string_value);
            if (key == "name")
                return store(r, seen, key, group.name, json::read_string_value);
            if (key == "kind")
                return store(r, seen, key, group.kind, json::read_string_value);
            if (key == "items")
                return store(r, seen, key, group.items, read_items);
            if (key == "popup_rank")
                return store(r, seen, key, group.popup_rank, read_rank);
            return false;
        });
        if (!read)
            return std::unexpected(read.error());
        if (auto missing = require(r, seen, { "id", "name", "items" }); !missing)
            return std::unexpected(missing.error());
        if (!seen.has("kind"))
            group.kind = std::string(kind_text);
        group.more = sorted(extra);
        return group;
    }

    Json item_json(const TemplateItem& item)
    {
        Json out = Json::object();
        out["id"] = item.id;
        out["title"] = item.title;
        out["text"] = item.text;
        out["secret"] = item.secret;
        if (item.cipher)
            out["cipher"] = *item.cipher;
        if (item.title_cipher)
            out["title_cipher"] = *item.title_cipher;
        if (item.rank)
            out["rank"] = *item.rank;
        std::map<std::string, const Json*> extra;
        for (const auto& [key, value] : item.more.items())
            extra.emplace(key, &value);
        for (const auto& [key, value] : extra)
            out[key] = *value;
        return out;
    }

    Json group_json(const TemplateGroup& group)
    {
        Json out = Json::object();
        out["id"] = group.id;
        out["name"] = group.name;
        out["kind"] = group.kind;
        Json items = Json::array();
        for (const auto& item : group.items)
            items.push_back(item_json(item));
        out["items"] = std::move(items);
        if (group.popup_rank)
            out["popup_rank"] = *group.popup_rank;
        std::map<std::string, const Json*> extra;
        for (const auto& [key, value] : group.more.items())
            extra.emplace(key, &value);
        for (const auto& [key, value] : extra)
            out[key] = *value;
        return out;
    }

}

std::expected<TemplateList, std::string> parse_template_groups(std::string_view text)
{
    Reader r(text);
    auto fail = [&r](json::Error error) { return std::unexpected(r.place(std::move(error)).text); };
    auto first = json::next_value_byte(r);
    if (!first)
        return fail(first.error());
    if (*first != '[')
        return fail(r.invalid_type_here("a sequence"));
    if (auto entered = r.enter(); !entered)
        return fail(entered.error());
    r.advance();
    TemplateList groups;
    auto walked = r.for_each_element([&]() -> json::Result<void> {
        auto group = read_group(r);
        if (!group)
            return std::unexpected(group.error());
        groups.push_back(std::move(*group));
        return {};
    });
    if (!walked)
        return fail(walked.error());
    r.leave();
    if (auto closed = r.end_array(); !closed)
        return fail(closed.error());
    if (auto rest = r.end_of_text(); !rest)
        return fail(rest.error());
    return groups;
}

std::string write_template_groups(const TemplateList& groups)
{
    Json out = Json::array();
    for (const auto& group : groups)
        out.push_back(group_json(group));
    // The texts were read as UTF-8 or came through the command layer's
    // checks; a stray byte is written as U+FFFD rather than failing a save.
    return out.dump(2, ' ', false, Json::error_handler_t::replace);
}

}
