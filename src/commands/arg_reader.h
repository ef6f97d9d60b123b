#pragma once

// Decoding of command inputs: one decoder per argument kind, each giving the
// decoded value or the refusal text the page receives. The generated wrappers
// call them in the command's order and stop at the first refusal.
//
// Refusals of payload keys read "invalid args `<key>` for command `<name>`:
// <reason>"; injected inputs and page channels fail with plain texts. A secret
// argument's value never appears in a refusal: only its JSON kind is named.
//
// One reader serves one call on one thread.

#include "commands/command_types.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::settings {
class SettingsState;
}

namespace orvane::commands {

enum class Secrecy {
    none,
    secret,
};

struct ArgSpec {
    std::string_view key;
    Secrecy secrecy = Secrecy::none;
};

enum class PayloadForm {
    none,
    // JSON text, normally an object keyed by argument name.
    json,
    // Raw bytes: every payload key read is refused.
    bytes,
};

// An owner's decoder of a record argument: the decoded record or the reason
// of the refusal ("missing field `x`", ...).
using RecordDecoder = std::function<std::expected<std::any, std::string>(const json::Value&)>;
using RecordDecoders = std::map<std::string, RecordDecoder, std::less<>>;

struct CallInputs {
    std::string_view command;
    PayloadForm form = PayloadForm::json;
    // The payload text; parsed on the first key read, never for a command
    // that reads no key.
    std::string_view payload;
    std::string_view window_label;
    StateRegistry* states = nullptr;
    ChannelSink* channels = nullptr;
    const RecordDecoders* record_decoders = nullptr;
};

class ArgReader {
public:
    explicit ArgReader(const CallInputs& inputs);
    ~ArgReader();

    // Injected inputs.
    Result<AppHandle> app();
    Result<settings::SettingsState*> state(std::string_view key);
    Result<CallingWindow> window();

    Result<std::string> text(ArgSpec spec);
    Result<std::string> borrowed_text(ArgSpec spec);
    Result<std::optional<std::string>> optional_text(ArgSpec spec);
    Result<bool> flag(ArgSpec spec);
    Result<std::optional<bool>> optional_flag(ArgSpec spec);
    Result<std::uint8_t> u8(ArgSpec spec);
    Result<std::int32_t> i32(ArgSpec spec);
    Result<std::uint32_t> u32(ArgSpec spec);
    Result<std::optional<std::uint32_t>> optional_u32(ArgSpec spec);
    Result<std::uint64_t> u64(ArgSpec spec);
    Result<std::optional<std::uint64_t>> optional_u64(ArgSpec spec);
    Result<std::optional<std::size_t>> optional_index(ArgSpec spec);
    Result<std::int64_t> i64(ArgSpec spec);
    Result<std::optional<std::int64_t>> optional_i64(ArgSpec spec);
    Result<double> f64(ArgSpec spec);
    Result<std::vector<std::string>> text_list(ArgSpec spec);
    Result<std::optional<std::vector<std::uint32_t>>> optional_u32_list(ArgSpec spec);
    Result<std::map<std::string, std::string>> text_map(ArgSpec spec);
    Result<std::optional<std::array<double, 4>>> optional_f64x4(ArgSpec spec);
    Result<std::optional<std::array<std::int32_t, 4>>> optional_i32x4(ArgSpec spec);
    Result<RecordArg> record(ArgSpec spec, std::string_view record);
    Result<std::optional<RecordArg>> optional_record(ArgSpec spec, std::string_view record);
    Result<std::vector<RecordArg>> record_list(ArgSpec spec, std::string_view record);
    Result<std::optional<std::vector<RecordArg>>> optional_record_list(ArgSpec spec, std::string_view record);
    Result<json::Value> any_json(ArgSpec spec);
    Result<PageChannel> channel(ArgSpec spec);

private:
    struct Lookup;
    Result<Lookup> lookup(ArgSpec spec, bool required);
    template<class T, class Decode>
    Result<T> required(ArgSpec spec, Decode decode);
    template<class T, class Decode>
    Result<std::optional<T>> optional(ArgSpec spec, Decode decode);

    CallInputs m_inputs;
    // The parsed payload, once a key was read.
    std::optional<std::expected<json::Value, std::string>> m_parsed;
};

// "invalid args `<key>` for command `<command>`: <reason>"
std::string refusal(std::string_view key, std::string_view command, std::string_view reason);

}
