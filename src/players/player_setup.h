#pragma once

// The set-up of the players that answer smart rename only after a change in
// their own configuration: mpv's IPC server line in its mpv.conf, and VLC's
// HTTP interface in its vlcrc, listening on the loopback address only, with
// a generated password that the desktop's secret store keeps (vlcrc is
// VLC's own file and holds it too, owner-only). Each file is backed up once
// before its first change, edited through a temporary sibling and a rename,
// and keeps every line it had.

#include "platform/credential_store.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "settings/app_settings.h"
#include "settings/secret_settings.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::players {

// Where the VLC password is kept in the secret store: the entry the settings
// move a password of an older settings.json into.
inline constexpr std::string_view vlc_password_service = settings::secret_service;
inline constexpr std::string_view vlc_password_account = settings::secret_account(&settings::AppSettings::vlc_http_password);

// The folders and names the set-up and the queries share.
struct PlayerPlaces {
    // `$XDG_CONFIG_HOME` (when absolute), else `~/.config`; none without a home.
    std::optional<std::filesystem::path> config_home;
    // The socket mpv serves its IPC on: in the session's runtime folder, else
    // in our private temporary folder.
    std::filesystem::path mpv_socket;

    std::optional<std::filesystem::path> mpv_conf() const;
    std::optional<std::filesystem::path> vlcrc() const;
};
PlayerPlaces player_places(const platform::Environment& environment, const platform::Folders& folders);

// The line enable_mpv_ipc adds for `socket`.
std::string mpv_ipc_line(const std::filesystem::path& socket);

// Adds the IPC line to mpv.conf, or answers that it is there. Fails (the
// file untouched) without a config folder, when the folder cannot be made,
// the file exists but cannot be read, it already names another IPC server,
// or the write fails. Texts in the language `english` picks. Blocks on the
// files.
std::expected<std::string, std::string> enable_mpv_ipc(const PlayerPlaces& places, bool english);

// Whether an active line of mpv.conf sets an IPC server named "mpvsocket".
// False without the file.
bool mpv_ipc_configured(const PlayerPlaces& places);

// `text` with `key=value` in `[section]`: below a line that sets the key or
// holds it commented out (an active one of another value is commented out,
// never dropped; one that already reads so is left alone), else directly
// below the header; a missing section is appended after an empty line. The
// result ends with one line end. Pure.
std::string set_ini_key(std::string_view text, std::string_view section, std::string_view key, std::string_view value);

// 16 characters: "ov" and 14 drawn evenly from "a".."z" and "0".."9" by the
// secure random source. Fails with its text.
std::expected<std::string, std::string> generate_vlc_password();

// The password the VLC queries send: one still in the record (an older
// settings.json's, when the store could not take it), else the one in the
// secret store (typed into the settings view or made by the set-up); empty
// when neither (or the store cannot be read). Blocks on the store.
std::string vlc_password(const settings::AppSettings& settings, const platform::CredentialStore* store);

// Keeps a password typed into the settings view in the secret store, in
// place of any other, and empties one still in the record (`clear_record`,
// called only once the store holds the new one); an empty `password` removes
// the stored one. Fails, keeping nothing, without a store or when the store
// refuses; texts in the language `english` picks. Blocks on the store.
std::expected<void, std::string> store_vlc_password(const platform::CredentialStore* store, std::string_view password,
    const std::function<std::expected<void, std::string>()>& clear_record, bool english);

// Whether the secret store holds a VLC password. False when it cannot be
// read. Blocks on the store.
bool vlc_password_stored(const platform::CredentialStore* store);

// What enable_vlc_http reaches beyond the files.
struct VlcSetupSeams {
    const platform::CredentialStore* store = nullptr; // null: fails, nowhere to keep a password
    // The settings now, and storing the interface's port in them.
    std::function<settings::AppSettings()> settings;
    std::function<std::expected<void, std::string>(std::uint16_t port)> store_port;
};

// Turns VLC's HTTP interface on in vlcrc: interface, loopback host, port
// 8080 and the password (the settings view's, else the stored one, else a new
// one, stored before vlcrc is written). Fails without a config folder or a
// secret store, or when a file or the settings cannot be read or written;
// what was written before stays. Blocks on the files and the store.
std::expected<std::string, std::string> enable_vlc_http(
    const PlayerPlaces& places, const VlcSetupSeams& seams, bool english);

}
