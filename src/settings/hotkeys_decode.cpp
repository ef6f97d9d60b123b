#include "settings/hotkeys_decode.h"

#include "settings/field_decode.h"
#include "json/errors.h"

#include <algorithm>
#include <array>

namespace orvane::settings {

namespace {

    using Slots = decode::Slots<Hotkeys>;

    enum class MissingRule {
        // Recording, timed and show-window actions empty, the rest default.
        per_key,
        // Every action its default.
        all_default,
    };

    constexpr std::array<std::string Hotkeys::*, 8> empty_when_missing = {
        &Hotkeys::video,
        &Hotkeys::video_full_screen,
        &Hotkeys::video_pause,
        &Hotkeys::video_mute,
        &Hotkeys::video_replay,
        &Hotkeys::video_replay_save,
        &Hotkeys::timed,
        &Hotkeys::show_window,
    };

    Hotkeys assemble(Slots& slots, MissingRule rule)
    {
        Hotkeys record = hotkeys_default();
        decode::fill_record(record, slots, [&](const auto& field, std::string& value) {
            if (rule == MissingRule::per_key
                && std::ranges::find(empty_when_missing, field.member) != empty_when_missing.end())
                value.clear();
        });
        return record;
    }

}

std::optional<std::size_t> hotkeys_field_index(std::string_view key)
{
    return decode::field_lookup<Hotkeys>(key);
}

json::Result<Hotkeys> hotkeys_deserialize_text(json::Reader& reader)
{
    return decode::read_record_text<Hotkeys>(
        reader, decode::expected_hotkeys, [](Slots& slots) { return assemble(slots, MissingRule::per_key); });
}

std::expected<Hotkeys, std::string> hotkeys_deserialize_value(const json::Value& value)
{
    Slots slots;
    if (value.is_object()) {
        if (auto read = decode::visit_map_value<Hotkeys>(value, slots); !read)
            return std::unexpected(std::move(read.error()));
        return assemble(slots, MissingRule::all_default);
    }
    if (value.is_array()) {
        if (auto read = decode::visit_seq_value<Hotkeys>(value, slots); !read)
            return std::unexpected(std::move(read.error()));
        return assemble(slots, MissingRule::per_key);
    }
    return std::unexpected(json::invalid_type(json::describe(value), decode::expected_hotkeys));
}

namespace decode {

    TextResult<Hotkeys> read_text(json::Reader& reader, Tag<Hotkeys>)
    {
        return hotkeys_deserialize_text(reader);
    }

    ValueResult<Hotkeys> read_value(const json::Value& value, Tag<Hotkeys>)
    {
        return hotkeys_deserialize_value(value);
    }

}

}
