#include "players/player_setup.h"

#include "base/atomic_file.h"
#include "base/text_helpers.h"
#include "platform/secure_random.h"

#include <fmt/format.h>

#include <array>
#include <vector>

namespace orvane::players {

namespace {

    std::string pick(bool english, std::string_view japanese, std::string_view in_english)
    {
        return std::string(english ? in_english : japanese);
    }

    std::string store_failure(bool english, std::string_view why)
    {
        return english ? fmt::format("Could not reach the secret store for the VLC password: {}", why)
                       : fmt::format("VLC パスワードの保管先（シークレットサービス）を使えません: {}", why);
    }

    std::string no_config_home(bool english) { return pick(english, "APPDATA を取得できません", "Could not read APPDATA"); }

    std::string_view without_leading_space(std::string_view line)
    {
        auto first = line.find_first_not_of(" \t\v\f\r");
        return first == std::string_view::npos ? std::string_view() : line.substr(first);
    }

    // A configuration file of a player, edited in place: a link (a managed
    // dotfile) stays a link and its target is what changes.
    struct ConfigFile {
        std::filesystem::path path;

        std::filesystem::path written() const
        {
            std::error_code error;
            if (std::filesystem::is_symlink(path, error)) {
                auto target = std::filesystem::weakly_canonical(path, error);
                if (!error)
                    return target;
            }
            return path;
        }

        bool exists() const
        {
            std::error_code error;
            auto status = std::filesystem::symlink_status(path, error);
            return !error && status.type() != std::filesystem::file_type::not_found;
        }

        // The bytes as they are (a file that is not UTF-8 keeps them); a
        // missing file is the empty text, an unreadable one an error, so it
        // is never replaced by an edit of nothing.
        std::expected<std::string, std::string> read(bool english) const
        {
            if (!exists())
                return std::string();
            auto bytes = base::read_whole_file(written());
            if (!bytes)
                return std::unexpected(english ? fmt::format("Could not read {}: {}", path.string(), bytes.error())
                                               : fmt::format("{} を読み込めません: {}", path.string(), bytes.error()));
            return bytes;
        }

        // The first backup stays: a later one would hold our own edit.
        void back_up_once() const
        {
            std::filesystem::path backup = path;
            backup += ".orvane.bak";
            std::error_code error;
            if (!exists() || std::filesystem::exists(std::filesystem::symlink_status(backup, error)))
                return;
            std::filesystem::copy_file(written(), backup, error);
        }

        std::expected<void, std::string> write(std::string_view text) const
        {
            return base::write_file_replacing(written(), text);
        }
    };

    std::expected<ConfigFile, std::string> config_file(
        const std::optional<std::filesystem::path>& path, bool english, std::string_view bad_path_ja,
        std::string_view bad_path_en)
    {
        if (!path)
            return std::unexpected(no_config_home(english));
        if (!path->has_parent_path() || path->parent_path() == *path)
            return std::unexpected(pick(english, bad_path_ja, bad_path_en));
        std::error_code error;
        std::filesystem::create_directories(path->parent_path(), error);
        if (error)
            return std::unexpected(error.message());
        return ConfigFile { *path };
    }

    bool sets_ipc_server(std::string_view line, bool& ours)
    {
        std::string_view text = without_leading_space(line);
        if (text.starts_with('#') || !text.starts_with("input-ipc-server"))
            return false;
        ours = text.find("mpvsocket") != std::string_view::npos;
        return true;
    }

    bool matches(std::string_view line, std::string_view prefix) { return without_leading_space(line).starts_with(prefix); }

}

std::optional<std::filesystem::path> PlayerPlaces::mpv_conf() const
{
    if (!config_home)
        return std::nullopt;
    return *config_home / "mpv" / "mpv.conf";
}

std::optional<std::filesystem::path> PlayerPlaces::vlcrc() const
{
    if (!config_home)
        return std::nullopt;
    return *config_home / "vlc" / "vlcrc";
}

PlayerPlaces player_places(const platform::Environment& environment, const platform::Folders& folders)
{
    PlayerPlaces places;
    auto absolute = [&](std::string_view name) -> std::optional<std::filesystem::path> {
        auto value = environment.get(name);
        if (!value || value->empty() || !std::filesystem::path(*value).is_absolute())
            return std::nullopt;
        return std::filesystem::path(*value);
    };
    if (auto config = absolute("XDG_CONFIG_HOME"))
        places.config_home = *config;
    else if (auto home = absolute("HOME"))
        places.config_home = *home / ".config";
    // The runtime folder is the user's own and goes with the session; the
    // temporary folder is ours, created private.
    if (auto runtime = absolute("XDG_RUNTIME_DIR"))
        places.mpv_socket = *runtime / "orvane-mpvsocket";
    else if (auto temporary = folders.temporary())
        places.mpv_socket = *temporary / "mpvsocket";
    return places;
}

std::string mpv_ipc_line(const std::filesystem::path& socket) { return "input-ipc-server=" + socket.string(); }

std::expected<std::string, std::string> enable_mpv_ipc(const PlayerPlaces& places, bool english)
{
    auto file = config_file(places.mpv_conf(), english, "mpv 設定パスが不正です", "The mpv config path is not valid");
    if (!file)
        return std::unexpected(file.error());
    auto text = file->read(english);
    if (!text)
        return std::unexpected(text.error());
    for (std::string_view line : base::split_lines(*text)) {
        bool ours = false;
        if (!sets_ipc_server(line, ours))
            continue;
        if (ours)
            return pick(english, "MPV は既に設定済みです（MPV起動中なら再起動してください）",
                "MPV is already configured. Restart it if it is currently running.");
        return std::unexpected(pick(english, "mpv.conf に別の input-ipc-server 設定があります。手動でご確認ください",
            "mpv.conf already has a different input-ipc-server setting. Check it manually."));
    }
    file->back_up_once();
    std::string changed = *text;
    if (!changed.empty() && !changed.ends_with('\n'))
        changed += '\n';
    changed += mpv_ipc_line(places.mpv_socket) + "\n";
    if (auto written = file->write(changed); !written)
        return std::unexpected(written.error());
    return pick(english, "MPV を設定しました。MPV を再起動すると有効になります", "MPV is configured. Restart MPV to apply it.");
}

bool mpv_ipc_configured(const PlayerPlaces& places)
{
    auto path = places.mpv_conf();
    if (!path)
        return false;
    auto text = base::read_whole_file(*path);
    if (!text)
        return false;
    for (std::string_view line : base::split_lines(*text)) {
        bool ours = false;
        if (sets_ipc_server(line, ours) && ours)
            return true;
    }
    return false;
}

std::string set_ini_key(std::string_view text, std::string_view section, std::string_view key, std::string_view value)
{
    std::vector<std::string> lines;
    for (std::string_view line : base::split_lines(text))
        lines.emplace_back(line);
    const std::string header = fmt::format("[{}]", section);
    const std::string entry = fmt::format("{}={}", key, value);
    const std::string active = fmt::format("{}=", key);
    const std::string commented = fmt::format("#{}=", key);

    std::size_t at = 0;
    while (at < lines.size() && !matches(lines[at], header))
        ++at;
    if (at == lines.size()) {
        if (!lines.empty())
            lines.emplace_back();
        lines.push_back(header);
        lines.push_back(entry);
    } else {
        std::size_t end = at + 1;
        while (end < lines.size() && !matches(lines[end], "["))
            ++end;
        std::size_t below = at;
        for (std::size_t i = at + 1; i < end; ++i) {
            if (matches(lines[i], active) || matches(lines[i], commented)) {
                below = i;
                break;
            }
        }
        if (below != at && without_leading_space(lines[below]) == entry) {
            // Already so.
        } else {
            if (below != at && matches(lines[below], active))
                lines[below].insert(lines[below].find_first_not_of(" \t\v\f\r"), "#");
            lines.insert(lines.begin() + std::ptrdiff_t(below + 1), entry);
        }
    }
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    return out;
}

std::expected<std::string, std::string> generate_vlc_password()
{
    constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string password = "ov";
    while (password.size() < 16) {
        std::array<std::uint8_t, 32> bytes {};
        if (auto filled = platform::fill_secure_random(bytes); !filled)
            return std::unexpected(filled.error());
        for (std::uint8_t byte : bytes) {
            // 252 = 7 × 36: the bytes above it would favour the first letters.
            if (byte >= 252 || password.size() == 16)
                continue;
            password += alphabet[byte % alphabet.size()];
        }
    }
    return password;
}

std::string vlc_password(const settings::AppSettings& settings, const platform::CredentialStore* store)
{
    if (!settings.vlc_http_password.empty())
        return settings.vlc_http_password;
    if (!store)
        return {};
    auto stored = store->read(vlc_password_service, vlc_password_account);
    return stored && *stored ? **stored : std::string();
}

std::expected<void, std::string> store_vlc_password(const platform::CredentialStore* store, std::string_view password,
    const std::function<std::expected<void, std::string>()>& clear_record, bool english)
{
    if (!store)
        return std::unexpected(store_failure(english, pick(english, "この環境にはありません", "none on this desktop")));
    auto kept = password.empty() ? store->remove(vlc_password_service, vlc_password_account)
                                 : store->write(vlc_password_service, vlc_password_account, password);
    if (!kept)
        return std::unexpected(store_failure(english, kept.error()));
    // A password left in the record would win over the one just stored.
    if (clear_record)
        return clear_record();
    return {};
}

bool vlc_password_stored(const platform::CredentialStore* store)
{
    if (!store)
        return false;
    auto stored = store->read(vlc_password_service, vlc_password_account);
    return stored && *stored && !(*stored)->empty();
}

std::expected<std::string, std::string> enable_vlc_http(
    const PlayerPlaces& places, const VlcSetupSeams& seams, bool english)
{
    auto file = config_file(places.vlcrc(), english, "vlc 設定パスが不正です", "The VLC config path is not valid");
    if (!file)
        return std::unexpected(file.error());
    auto store_failed = [&](const std::string& why) { return std::unexpected(store_failure(english, why)); };
    if (!seams.store)
        return store_failed("none on this desktop");
    auto text = file->read(english);
    if (!text)
        return std::unexpected(text.error());

    std::string password = seams.settings ? seams.settings().vlc_http_password : std::string();
    if (password.empty()) {
        auto stored = seams.store->read(vlc_password_service, vlc_password_account);
        if (!stored)
            return store_failed(stored.error());
        if (*stored && !(*stored)->empty()) {
            password = **stored;
        } else {
            auto generated = generate_vlc_password();
            if (!generated)
                return std::unexpected(generated.error());
            // Kept before vlcrc names it: a stored password VLC does not know
            // yet is harmless, one in vlcrc that we lost is not.
            if (auto kept = seams.store->write(vlc_password_service, vlc_password_account, *generated); !kept)
                return store_failed(kept.error());
            password = std::move(*generated);
        }
    }

    file->back_up_once();
    std::string changed = set_ini_key(*text, "core", "extraintf", "http");
    changed = set_ini_key(changed, "core", "http-port", fmt::format("{}", 8080));
    // The interface answers this machine only.
    changed = set_ini_key(changed, "core", "http-host", "127.0.0.1");
    changed = set_ini_key(changed, "lua", "http-password", password);
    if (auto written = file->write(changed); !written)
        return std::unexpected(written.error());
    if (seams.store_port)
        if (auto stored = seams.store_port(8080); !stored)
            return std::unexpected(stored.error());
    return pick(english,
        "VLC を設定しました（HTTP有効化＋パスワード自動生成）。VLC を起動すると有効になります（VLC起動中だった場合は終了→再実行が必要です）",
        "VLC is configured (HTTP interface enabled, password generated). Start VLC to apply it. If VLC was already "
        "running, quit it and run this again.");
}

}
