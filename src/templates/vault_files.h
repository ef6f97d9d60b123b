#pragma once

// The vault's small files: the header `secret_vault.json` (VaultMeta: the
// master password's derivation and verifier, and the paste PIN's), the
// bookkeeping `vault_legacy_since.json` (LegacySince) and the user-presence
// wrap `vault_hello.json` (HelloWrap). Each reads from an object (unknown
// keys skipped, a repeated key refused) or an array of its values in order,
// with nothing but white space after it; any fault makes the file count as
// absent. Written through a temporary sibling and a rename, so a killed
// write leaves the last good file. Pure but for the file calls.

#include "templates/vault_cipher.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::templates {

inline constexpr std::string_view vault_header_file = "secret_vault.json";
inline constexpr std::string_view legacy_since_file = "vault_legacy_since.json";
inline constexpr std::string_view hello_wrap_file = "vault_hello.json";

struct VaultMeta {
    std::uint32_t v = 1;
    KdfMeta kdf;
    std::string verifier_b64;
    std::optional<KdfMeta> pin_kdf;
    std::optional<std::string> pin_verifier_b64;

    bool has_pin() const { return pin_kdf && pin_verifier_b64; }
    bool operator==(const VaultMeta&) const = default;
};

struct LegacySince {
    std::uint64_t first_seen_ms = 0;
};

struct HelloWrap {
    std::uint32_t v = 1;
    std::string cred;
    std::string challenge_b64;
    std::string verifier_fp;
    std::string wrapped_b64;
};

// The readers fail with a short text for the log; none reaches the user.
std::expected<VaultMeta, std::string> parse_vault_meta(std::string_view text);
std::expected<LegacySince, std::string> parse_legacy_since(std::string_view text);
std::expected<HelloWrap, std::string> parse_hello_wrap(std::string_view text);

// Pretty (two-space indent, absent values as null, no final line break).
std::string write_vault_meta(const VaultMeta& meta);
// Compact: {"first_seen_ms":N}.
std::string write_legacy_since(const LegacySince& since);
std::string write_hello_wrap(const HelloWrap& wrap);

// The file's parsed content; none when it is missing or unreadable or does
// not parse. `damaged` is set when a file exists but does not parse.
template<class Record> struct FileRead {
    std::optional<Record> record;
    bool damaged = false;
};
FileRead<VaultMeta> read_vault_meta_file(const std::filesystem::path& path);
FileRead<HelloWrap> read_hello_wrap_file(const std::filesystem::path& path);
std::optional<LegacySince> read_legacy_since_file(const std::filesystem::path& path);

// A damaged file is renamed beside itself to "<name>.damaged-<ms>" rather
// than written over; the new name, or the rename's error.
std::expected<std::filesystem::path, std::string> set_damaged_file_aside(
    const std::filesystem::path& path, std::uint64_t now_ms);
// The same name for a copy: the damaged file stays where it is, so a sync
// engine sees no deletion to carry to the other devices; the copy's name,
// or the read's or the write's error.
std::expected<std::filesystem::path, std::string> copy_damaged_file_aside(
    const std::filesystem::path& path, std::uint64_t now_ms);

// A copy made aside earlier that holds the same bytes as `path`; none when
// there is none or `path` cannot be read.
std::optional<std::filesystem::path> kept_copy_of(const std::filesystem::path& path);

}
