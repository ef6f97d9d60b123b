#pragma once

// Pairing this computer with the user's other devices through the engine:
// the paired and waiting devices with the shared captures folder, adding a
// device (which also approves a waiting one) with the captures folder and,
// while clipboard sync is on, the clipboard folder; unpairing; and this
// device's ID as a QR code. Nothing is stored here. Blocking; never on the
// main thread.

#include "commands/records.generated.h"
#include "sync/shared_folders.h"

#include <expected>
#include <string>
#include <string_view>

namespace orvane::sync {

// A typed device ID: trimmed of Unicode white space, upper-cased. Fails
// (bilingual "Invalid device ID") when it holds anything but letters, digits
// and hyphens, which the engine's IDs are made of and which keep it from
// naming another path of the engine's interface.
std::expected<std::string, std::string> normalise_device_id(const SyncEnv& env, std::string_view typed);
// A device ID the user typed to pair with: normalised, then checked to be
// one the engine can take (56 base-32 characters with a correct check
// character in each quarter, or the older 52 without them; 0, 1 and 8 read
// as O, I and B) and given in the engine's form, eight groups of seven
// joined by hyphens, so it matches the engine's lists. Fails with a
// bilingual text that says what is wrong.
std::expected<std::string, std::string> typed_device_id(const SyncEnv& env, std::string_view typed);

commands::SyncPeers list_sync_peers(const EngineCall& call);
std::expected<void, std::string> add_sync_device(const EngineCall& call, std::string_view device_id, std::string_view name);
std::expected<void, std::string> remove_sync_device(const EngineCall& call, std::string_view device_id);

// `text` as an SVG QR code (error correction M): black modules on white, a
// quiet zone of four modules, square modules of at least 1 px sized so the
// picture is at least 180 px across. Fails with the encoder's message.
std::expected<std::string, std::string> qr_svg(std::string_view text);

}
