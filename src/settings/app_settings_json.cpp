// The two JSON texts of the settings record.

#include "settings/app_settings.h"

#include "base/text_helpers.h"
#include "json/text.h"

#include <charconv>

namespace orvane::settings {

namespace {

    enum class Layout {
        compact,
        pretty,
    };

    constexpr std::string_view invalid_path_error = "path contains invalid UTF-8 characters";

    // Writes one record as JSON text through overloads of write_value; the first
    // failure is kept and makes finish() return it instead of the text.
    class JsonWriter {
    public:
        explicit JsonWriter(Layout layout)
            : m_layout(layout)
        {
        }

        std::expected<std::string, std::string> finish() &&
        {
            if (m_error)
                return std::unexpected(std::move(*m_error));
            return std::move(m_text);
        }

        template<class Record>
        requires requires { RecordFields<Record>::fields; }
        void write_value(const Record& record)
        {
            write_container('{', '}', field_count<Record>, [&](auto&& member) {
                for_each_field(record, [&](const auto& field, const auto& value) {
                    member([&] {
                        write_key(field.key);
                        write_value(value);
                    });
                });
            });
        }

        void write_value(bool value) { m_text += value ? "true" : "false"; }

        template<class Number>
        requires(std::is_unsigned_v<Number> && !std::is_same_v<Number, bool>) void write_value(Number value)
        {
            char digits[24];
            auto result = std::to_chars(digits, digits + sizeof digits, value);
            m_text.append(digits, result.ptr);
        }

        void write_value(const std::string& text) { write_string(text); }
        void write_text(std::string_view text) { write_string(text); }

        void write_value(const OptionalFolder& folder)
        {
            if (!folder) {
                m_text += "null";
                return;
            }
            const std::string& bytes = folder->native();
            if (!base::is_valid_utf8(bytes) && !m_error)
                m_error = std::string(invalid_path_error);
            write_string(bytes);
        }

        void write_value(const OptionalRegion& region)
        {
            if (!region) {
                m_text += "null";
                return;
            }
            write_sequence(*region);
        }

        void write_value(const TextList& list) { write_sequence(list); }

        template<class Value> void write_value(const std::map<std::string, Value>& map)
        {
            write_container('{', '}', map.size(), [&](auto&& member) {
                for (const auto& [key, value] : map) {
                    member([&] {
                        write_key(key);
                        write_value(value);
                    });
                }
            });
        }

    private:
        template<class Sequence> void write_sequence(const Sequence& sequence)
        {
            write_container('[', ']', std::size(sequence), [&](auto&& member) {
                for (const auto& value : sequence)
                    member([&] { write_value(value); });
            });
        }

        // Writes `open`, then each member the body hands over (comma-separated,
        // one per line when pretty), then `close`. Empty containers stay on their
        // key's line as "[]" or "{}".
        template<class Body> void write_container(char open, char close, std::size_t count, Body&& body)
        {
            m_text += open;
            if (count == 0) {
                m_text += close;
                return;
            }
            ++m_depth;
            bool first = true;
            body([&](auto&& write_member) {
                if (!first)
                    m_text += ',';
                first = false;
                new_line();
                write_member();
            });
            --m_depth;
            new_line();
            m_text += close;
        }

        void new_line()
        {
            if (m_layout == Layout::pretty) {
                m_text += '\n';
                m_text.append(2 * m_depth, ' ');
            }
        }

        void write_key(std::string_view key)
        {
            write_string(key);
            m_text += m_layout == Layout::pretty ? ": " : ":";
        }

        void write_string(std::string_view text) { json::append_quoted(m_text, text, json::Escapes::json); }

        Layout m_layout;
        std::string m_text;
        std::optional<std::string> m_error;
        std::size_t m_depth = 0;
    };

    template<class Record>
    std::expected<std::string, std::string> to_json(const Record& record, Layout layout)
    {
        JsonWriter writer(layout);
        writer.write_value(record);
        return std::move(writer).finish();
    }

}

std::expected<std::string, std::string> settings_to_pretty_json(const AppSettings& record)
{
    return to_json(record, Layout::pretty);
}

std::expected<std::string, std::string> settings_to_json(const AppSettings& record)
{
    return to_json(record, Layout::compact);
}

std::string hotkeys_to_json(const Hotkeys& hotkeys)
{
    // A Hotkeys record holds only texts, so writing it cannot fail.
    return *to_json(hotkeys, Layout::compact);
}

std::string to_json_string(std::string_view text)
{
    JsonWriter writer(Layout::compact);
    writer.write_text(text);
    return *std::move(writer).finish();
}

}
