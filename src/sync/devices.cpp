#include "sync/devices.h"

#include "base/text_helpers.h"

#include <fmt/format.h>
#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace orvane::sync {

namespace {

    std::string upper(std::string_view text)
    {
        std::string out(text);
        for (auto& c : out)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return out;
    }

    std::optional<JsonObject> get_json(const EngineCall& call, std::string_view path)
    {
        auto reply = call.rest.get(call.conn, path);
        return reply ? parse_reply(*reply) : std::nullopt;
    }

    std::string text_or(const JsonObject& object, const char* member, std::string fallback)
    {
        auto found = object.find(member);
        return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
    }

}

std::expected<std::string, std::string> normalise_device_id(const SyncEnv& env, std::string_view typed)
{
    auto id = upper(base::trim_white_space(typed));
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return std::unexpected(env.pick("デバイスIDが正しくありません", "Invalid device ID"));
    return id;
}

namespace {

    constexpr std::string_view base32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

    // The engine answers in English: a Japanese page shows it after a lead
    // in its own language.
    std::string engine_refusal(const SyncEnv& env, const std::string& text)
    {
        return env.pick("同期エンジンが受け付けませんでした: ", "The sync engine refused: ") + text;
    }

    // The engine's check character of one group of 13: a Luhn sum in base 32.
    char luhn_check(std::string_view group)
    {
        int factor = 1, sum = 0;
        for (char c : group) {
            int addend = factor * int(base32.find(c));
            factor = factor == 2 ? 1 : 2;
            sum += addend / 32 + addend % 32;
        }
        return base32[(32 - sum % 32) % 32];
    }

}

std::expected<std::string, std::string> typed_device_id(const SyncEnv& env, std::string_view typed)
{
    auto id = normalise_device_id(env, typed);
    if (!id)
        return id;
    // The digits base 32 lacks, as the engine reads them too.
    std::string plain;
    for (char c : *id)
        if (c != '-')
            plain += c == '0' ? 'O' : c == '1' ? 'I' : c == '8' ? 'B' : c;
    bool letters = std::ranges::all_of(plain, [](char c) { return base32.find(c) != std::string_view::npos; });
    if (!letters || (plain.size() != 56 && plain.size() != 52))
        return std::unexpected(env.pick("デバイスIDが正しくありません（A〜Z と 2〜7 の56文字で、7文字ずつ8組をハイフンでつないだ形です）",
            "Invalid device ID: it has 56 letters A-Z and digits 2-7, in eight groups of seven joined by hyphens"));
    // The older form without check characters gets them; a full one must match.
    std::string full;
    for (std::size_t group = 0; group < 4; ++group) {
        auto start = group * (plain.size() / 4);
        auto part = std::string_view(plain).substr(start, 13);
        full += part;
        full += luhn_check(part);
        if (plain.size() == 56 && plain[start + 13] != full.back())
            return std::unexpected(env.pick("デバイスIDが正しくありません（入力に誤りがあります。相手のデバイスに表示されたIDと見比べてください）",
                "Invalid device ID: a character is mistyped; compare it with the ID the other device shows"));
    }
    std::string grouped;
    for (std::size_t at = 0; at < full.size(); at += 7)
        grouped += (at ? "-" : "") + full.substr(at, 7);
    return grouped;
}

commands::SyncPeers list_sync_peers(const EngineCall& call)
{
    commands::SyncPeers result;
    auto own = sync_device_id(call.rest, call.conn);
    if (auto devices = get_json(call, "config/devices"); devices && devices->is_array()) {
        auto connections = get_json(call, "system/connections");
        for (const auto& device : *devices) {
            if (!device.is_object())
                continue;
            auto id = text_or(device, "deviceID", "");
            if (id.empty() || (own && *own == id))
                continue;
            auto name = text_or(device, "name", "");
            bool connected = false;
            if (connections && connections->is_object() && connections->contains("connections")) {
                const auto& all = (*connections)["connections"];
                if (all.is_object() && all.contains(id) && all[id].is_object())
                    connected = all[id].value("connected", JsonObject()) == true;
            }
            result.peers.push_back({ id, name.empty() ? id : name, connected });
        }
    }
    if (auto pending = get_json(call, "cluster/pending/devices"); pending && pending->is_object()) {
        std::map<std::string, commands::SyncPending> sorted;
        for (const auto& [id, device] : pending->items()) {
            bool object = device.is_object();
            sorted[id] = { id, object ? text_or(device, "name", "") : "", object ? text_or(device, "address", "") : "" };
        }
        for (auto& [id, device] : sorted)
            result.pending.push_back(std::move(device));
    }
    if (auto folder = get_json(call, "config/folders/" + std::string(captures_folder_id)); folder && folder->is_object()) {
        auto member = [&](const char* name) -> std::optional<std::string> {
            auto found = folder->find(name);
            return found != folder->end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
        };
        result.folder_path = member("path");
        result.folder_id = member("id").value_or(std::string(captures_folder_id));
        result.folder_label = member("label");
    }
    return result;
}

std::expected<void, std::string> add_sync_device(const EngineCall& call, std::string_view device_id, std::string_view typed_name)
{
    std::string name(base::trim_white_space(typed_name));
    if (name.empty())
        name = "device";
    auto devices = get_json(call, "config/devices");
    bool known = devices && device_list_contains(*devices, device_id);
    if (!known)
        if (auto posted = call.rest.post(call.conn, "config/devices", JsonObject { { "deviceID", device_id }, { "name", name } }); !posted)
            return std::unexpected(engine_refusal(call.env, posted.error()));
    auto folder = share_captures_folder(call);
    if (!folder)
        return std::unexpected(folder.error());
    if (auto shared = share_folder_with_device(call, *folder, device_id); !shared)
        return std::unexpected(shared.error());
    if (call.env.settings().clipboard_sync_enabled) {
        auto clipboard = setup_clipboard_sync_folder(call);
        auto shared = clipboard ? share_folder_with_device(call, *clipboard, device_id)
                                : std::expected<void, std::string>(std::unexpected(clipboard.error()));
        // The pairing stands without it; the next clipboard pass tries again.
        if (!shared)
            call.env.err("[sync] clipboard folder not shared with the new device: " + shared.error());
    }
    return {};
}

std::expected<void, std::string> remove_sync_device(const EngineCall& call, std::string_view device_id)
{
    auto removed = call.rest.del(call.conn, "config/devices/" + std::string(device_id));
    if (!removed)
        return std::unexpected(engine_refusal(call.env, removed.error()));
    return {};
}

std::expected<std::string, std::string> qr_svg(std::string_view text)
{
    std::string data(text);
    errno = 0;
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(data.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        return std::unexpected(std::string("QR code: ") + (errno ? std::strerror(errno) : "the text does not fit"));
    int modules = code->width;
    int quiet = 4;
    int cell = std::max(1, (180 + modules + 2 * quiet - 1) / (modules + 2 * quiet));
    int size = (modules + 2 * quiet) * cell;
    std::string svg = fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{0}\" viewBox=\"0 0 {0} {0}\" shape-rendering=\"crispEdges\">"
        "<rect width=\"{0}\" height=\"{0}\" fill=\"#ffffff\"/><path fill=\"#000000\" d=\"",
        size);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1)
                svg += fmt::format("M{} {}h{}v{}h-{}z", (x + quiet) * cell, (y + quiet) * cell, cell, cell, cell);
    svg += "\"/></svg>";
    return svg;
}

}
