#include "docgen/doc_records.h"

#include "json/errors.h"
#include "json/reader.h"
#include "json/text.h"

#include <array>
#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace orvane::docgen {

namespace {

    using json::Value;
    template<class T> using Decoded = std::expected<T, std::string>;
    using Done = std::expected<void, std::string>;

    template<class R> struct Layout;

    template<class R> Decoded<R> read_record(const Value& value);
    template<class R> void write_record(std::string& out, const R& record);
    template<class R> json::Result<void> check_record(json::Reader& reader);

    // ---- one value of each field type --------------------------------------

    Done read_field(std::string& out, const Value& value)
    {
        if (!value.is_string())
            return std::unexpected(json::invalid_type(json::describe(value), json::expected::string));
        out = value.as_string();
        return {};
    }

    Done read_field(std::optional<std::string>& out, const Value& value)
    {
        if (value.is_null()) {
            out.reset();
            return {};
        }
        std::string text;
        if (auto read = read_field(text, value); !read)
            return read;
        out = std::move(text);
        return {};
    }

    Done read_field(bool& out, const Value& value)
    {
        if (value.kind() != Value::Kind::boolean)
            return std::unexpected(json::invalid_type(json::describe(value), json::expected::boolean));
        out = value.as_bool();
        return {};
    }

    Done read_field(std::int64_t& out, const Value& value)
    {
        if (value.kind() == Value::Kind::i64) {
            out = value.as_i64();
            return {};
        }
        if (value.kind() == Value::Kind::u64) {
            if (value.as_u64() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return std::unexpected(json::invalid_value(json::describe(value), json::expected::i64));
            out = std::int64_t(value.as_u64());
            return {};
        }
        return std::unexpected(json::invalid_type(json::describe(value), json::expected::i64));
    }

    Done read_field(std::uint64_t& out, const Value& value)
    {
        if (value.kind() == Value::Kind::u64) {
            out = value.as_u64();
            return {};
        }
        if (value.kind() == Value::Kind::i64)
            return std::unexpected(json::invalid_value(json::describe(value), json::expected::u64));
        return std::unexpected(json::invalid_type(json::describe(value), json::expected::u64));
    }

    template<class R> Done read_field(std::vector<R>& out, const Value& value)
    {
        if (!value.is_array())
            return std::unexpected(json::invalid_type(json::describe(value), json::expected::sequence));
        out.clear();
        out.reserve(value.as_array().size());
        for (const Value& element : value.as_array()) {
            auto record = read_record<R>(element);
            if (!record)
                return std::unexpected(std::move(record.error()));
            out.push_back(std::move(*record));
        }
        return {};
    }

    void write_field(std::string& out, const std::string& text) { json::append_quoted(out, text, json::Escapes::json); }
    void write_field(std::string& out, const std::optional<std::string>& text)
    {
        if (text)
            write_field(out, *text);
        else
            out += "null";
    }
    void write_field(std::string& out, bool flag) { out += flag ? "true" : "false"; }
    void write_field(std::string& out, std::int64_t number) { out += std::to_string(number); }
    void write_field(std::string& out, std::uint64_t number) { out += std::to_string(number); }
    template<class R> void write_field(std::string& out, const std::vector<R>& records)
    {
        out += '[';
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i)
                out += ',';
            write_record(out, records[i]);
        }
        out += ']';
    }

    // In a file's text, the records inside a field are checked for repeated
    // keys too; any other field's value is only stepped over.
    template<class R> json::Result<void> check_list(json::Reader& reader)
    {
        if (reader.peek_after_whitespace() != '[')
            return reader.skip_value();
        if (auto entered = reader.enter(); !entered)
            return entered;
        reader.advance();
        auto walked = reader.for_each_element([&] { return check_record<R>(reader); });
        if (!walked)
            return walked;
        reader.leave();
        return reader.end_array();
    }

    template<class T> struct Nested {
        static constexpr json::Result<void> (*check)(json::Reader&) = nullptr;
    };
    template<class R> struct Nested<std::vector<R>> {
        static constexpr json::Result<void> (*check)(json::Reader&) = &check_list<R>;
    };

    // ---- the records' field tables -----------------------------------------

    template<class R> struct Field {
        std::string_view key;
        Done (*read)(R&, const Value&);
        void (*write)(std::string&, const R&);
        json::Result<void> (*check_nested)(json::Reader&);
    };

#define ORVANE_DOC_FIELD(key, type, fallback, member)                                                        \
    Field<Record> {                                                                                          \
        #key,                                                                                                \
        [](Record& record, const Value& value) { return read_field(record.member, value); },                 \
        [](std::string& out, const Record& record) { write_field(out, record.member); },                     \
        Nested<type>::check,                                                                                 \
    },

    enum class Keys {
        none,
        defaulted, // a missing key takes the field's default
        required,
    };

    template<> struct Layout<DocStep> {
        using Record = DocStep;
        static constexpr std::string_view name = "struct DocStep";
        static constexpr Keys keys = Keys::defaulted;
        static constexpr std::array fields = { ORVANE_DOC_STEP_FIELDS(ORVANE_DOC_FIELD) };
    };
    template<> struct Layout<DocProject> {
        using Record = DocProject;
        static constexpr std::string_view name = "struct DocProject";
        static constexpr Keys keys = Keys::defaulted;
        static constexpr std::array fields = { ORVANE_DOC_PROJECT_FIELDS(ORVANE_DOC_FIELD) };
    };
    template<> struct Layout<DocxStep> {
        using Record = DocxStep;
        static constexpr std::string_view name = "struct DocxStep";
        static constexpr Keys keys = Keys::defaulted;
        static constexpr std::array fields = { ORVANE_DOCX_STEP_FIELDS(ORVANE_DOC_FIELD) };
    };
    template<> struct Layout<DocxRequest> {
        using Record = DocxRequest;
        static constexpr std::string_view name = "struct DocxRequest";
        static constexpr Keys keys = Keys::defaulted;
        static constexpr std::array fields = { ORVANE_DOCX_REQUEST_FIELDS(ORVANE_DOC_FIELD) };
    };
    template<> struct Layout<DocMeta> {
        using Record = DocMeta;
        static constexpr std::string_view name = "struct DocMeta";
        static constexpr Keys keys = Keys::required;
        static constexpr std::array fields = { ORVANE_DOC_META_FIELDS(ORVANE_DOC_FIELD) };
    };

#undef ORVANE_DOC_FIELD

    template<class R> const Field<R>* field_for(std::string_view key)
    {
        for (const auto& field : Layout<R>::fields)
            if (field.key == key)
                return &field;
        return nullptr;
    }

    // ---- reading and writing a record --------------------------------------

    template<class R> Decoded<R> read_object(const Value& value)
    {
        constexpr auto& fields = Layout<R>::fields;
        R record;
        std::array<bool, fields.size()> seen {};
        for (const json::Member& member : value.as_object()) {
            const Field<R>* field = field_for<R>(member.key);
            if (!field)
                continue;
            if (auto read = field->read(record, member.value); !read)
                return std::unexpected(std::move(read.error()));
            seen[std::size_t(field - fields.data())] = true;
        }
        if constexpr (Layout<R>::keys == Keys::required) {
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (!seen[i])
                    return std::unexpected(json::missing_field(fields[i].key));
        }
        return record;
    }

    template<class R> Decoded<R> read_array(const Value& value)
    {
        constexpr auto& fields = Layout<R>::fields;
        const auto& items = value.as_array();
        if constexpr (Layout<R>::keys == Keys::required) {
            if (items.size() < fields.size())
                return std::unexpected(json::invalid_length(
                    items.size(), fmt::format("{} with {} elements", Layout<R>::name, fields.size())));
        }
        if (items.size() > fields.size())
            return std::unexpected(json::invalid_length(items.size(), json::expected::fewer_elements));
        R record;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (auto read = fields[i].read(record, items[i]); !read)
                return std::unexpected(std::move(read.error()));
        return record;
    }

    template<class R> Decoded<R> read_record(const Value& value)
    {
        if (value.is_object())
            return read_object<R>(value);
        if (value.is_array())
            return read_array<R>(value);
        return std::unexpected(json::invalid_type(json::describe(value), Layout<R>::name));
    }

    template<class R> void write_record(std::string& out, const R& record)
    {
        out += '{';
        bool first = true;
        for (const auto& field : Layout<R>::fields) {
            if (!first)
                out += ',';
            first = false;
            json::append_quoted(out, field.key, json::Escapes::json);
            out += ':';
            field.write(out, record);
        }
        out += '}';
    }

    template<class R> std::string to_text(const R& record)
    {
        std::string out;
        write_record(out, record);
        return out;
    }

    // Walks one record in a text for keys it holds twice: the parsed value
    // keeps one of them, so only the text can show it.
    template<class R> json::Result<void> check_record(json::Reader& reader)
    {
        constexpr auto& fields = Layout<R>::fields;
        const int first = reader.peek_after_whitespace();
        if (first != '{' && first != '[')
            return reader.skip_value();
        if (auto entered = reader.enter(); !entered)
            return entered;
        reader.advance();
        if (first == '[') {
            std::size_t index = 0;
            auto walked = reader.for_each_element([&]() -> json::Result<void> {
                auto check = index < fields.size() ? fields[index].check_nested : nullptr;
                ++index;
                return check ? check(reader) : reader.skip_value();
            });
            if (!walked)
                return walked;
            reader.leave();
            return reader.end_array();
        }
        std::array<bool, fields.size()> seen {};
        auto walked = reader.for_each_member([&](std::string_view key) -> json::Result<void> {
            const Field<R>* field = field_for<R>(key);
            if (field) {
                auto& was = seen[std::size_t(field - fields.data())];
                if (was)
                    return std::unexpected(json::Error { json::duplicate_field(key) });
                was = true;
            }
            if (auto colon = reader.read_colon(); !colon)
                return colon;
            return field && field->check_nested ? field->check_nested(reader) : reader.skip_value();
        });
        if (!walked)
            return std::unexpected(reader.place(std::move(walked.error())));
        reader.leave();
        return reader.end_object();
    }

    template<class R> Decoded<R> from_text(std::string_view text)
    {
        json::Reader reader(text);
        if (auto checked = check_record<R>(reader); !checked)
            return std::unexpected(reader.place(std::move(checked.error())).text);
        auto value = json::parse(text);
        if (!value)
            return std::unexpected(std::move(value.error()));
        return read_record<R>(*value);
    }

}

std::expected<DocProject, std::string> doc_project_from_value(const json::Value& value)
{
    return read_record<DocProject>(value);
}
std::expected<DocStep, std::string> doc_step_from_value(const json::Value& value)
{
    return read_record<DocStep>(value);
}
std::expected<DocxRequest, std::string> docx_request_from_value(const json::Value& value)
{
    return read_record<DocxRequest>(value);
}
std::expected<DocxStep, std::string> docx_step_from_value(const json::Value& value)
{
    return read_record<DocxStep>(value);
}

std::expected<DocProject, std::string> doc_project_from_text(std::string_view text)
{
    return from_text<DocProject>(text);
}
std::expected<DocMeta, std::string> doc_meta_from_text(std::string_view text)
{
    return from_text<DocMeta>(text);
}

std::string doc_project_to_json(const DocProject& project) { return to_text(project); }
std::string doc_step_to_json(const DocStep& step) { return to_text(step); }
std::string docx_request_to_json(const DocxRequest& request) { return to_text(request); }
std::string docx_step_to_json(const DocxStep& step) { return to_text(step); }
std::string doc_meta_to_json(const DocMeta& meta) { return to_text(meta); }

void to_json(nlohmann::ordered_json& out, const DocMeta& meta)
{
    out = nlohmann::ordered_json::parse(doc_meta_to_json(meta));
}

}
