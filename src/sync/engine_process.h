#pragma once

// The sync engine as our child process: found beside the program (or where
// the system installed it), started with a home folder of its own, its REST
// interface and page on a Unix socket in that 0700 folder (no TCP address:
// no other user's program can reach it), with
// an API key of ours, stopped gracefully first and by force when it does
// not stop. The engine runs as one process that the kernel ends with ours.
// On its first start the home folder gets a configuration with global
// discovery, relays, NAT traversal, usage and crash reports off (the user
// may turn them on through the engine's REST interface).
//
// Starts and stops are serialised, so two quick saves never run two engines
// on one home folder; readers (the readiness check, the status) only take a
// short lock. Blocking; never on the main thread.

#include "platform/child_process.h"
#include "platform/credential_store.h"
#include "sync/rest_client.h"
#include "sync/sync_env.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::sync {

struct EngineSetup {
    // The engine's executable, looked for at each call; none when missing.
    std::function<std::optional<fs::path>()> find_binary;
    // The API key to give the engine (kept by the caller, for instance in
    // the secret store); a failure, or no answer within `key_wait`, leaves
    // a key for this run only. Asked on a thread of its own, which may
    // never return.
    std::function<std::expected<std::string, std::string>()> api_key;
    std::chrono::milliseconds key_wait { 2000 };
    std::function<std::expected<std::unique_ptr<platform::ChildProcess>, std::string>(const platform::ChildSpec&)> start_child
        = platform::start_child;
    // Where the engine's own output goes; empty: nowhere.
    fs::path output_file;
    // The first port tried for the engine's device connections.
    std::uint16_t first_listen_port = 22000;
};

// The candidates beside the program: "syncthing" in the executable's folder,
// "binaries/syncthing" two folders up (a development layout), then the
// system's own install.
std::optional<fs::path> find_engine_binary(const fs::path& executable, const fs::path& system_binary = "/usr/bin/syncthing");

// 32 letters and digits from the system's secure random source; empty when
// it cannot be read.
std::string random_api_key();

// The engine's key as the secret store keeps it, made and stored at the
// first call; null without a store. Blocks on the store: start threads only.
std::function<std::expected<std::string, std::string>()> api_key_kept_in(std::shared_ptr<platform::CredentialStore> store);

// The engine's home folder: "syncthing" in the local data folder.
std::optional<fs::path> sync_home_dir(const SyncEnv& env);

// The socket the engine's REST interface listens on, in its home folder.
fs::path engine_socket_path(const fs::path& home);

// `xml` with the text of the first <name> element inside <options> set to
// `value` (added before </options> when it has none).
std::string set_engine_option(std::string xml, std::string_view name, std::string_view value);

class SyncEngine {
public:
    SyncEngine(const SyncEnv& env, const SyncRest& rest, EngineSetup setup);
    ~SyncEngine(); // leaves a running engine running: the exit step stops it

    // The executable the next start would run.
    std::optional<fs::path> binary() const { return m_setup.find_binary ? m_setup.find_binary() : std::nullopt; }

    // Starts an engine unless ours runs. Fails with the bilingual "not
    // found", "data folder" or "Failed to start: " texts (a home folder
    // that cannot be written among them), or the system's text when the
    // home folder cannot be made. The failure stays as `start_failure`
    // until a start succeeds.
    std::expected<void, std::string> start();
    // Ends the recorded engine: the shutdown request, then up to 3 s of
    // polls, then SIGKILL. Returns when it has ended or none was recorded.
    void stop();

    // The socket and key of the engine that runs now and listens on its
    // socket; an empty error before any start, else why it cannot be asked.
    std::expected<SyncConn, std::string> link() const;
    // The ended engine's text of `link` when the recorded engine has ended
    // or ends within `bound`; none while it runs on or when none is
    // recorded. For a request to it that failed: an engine that ends
    // closes its socket a moment before its end can be seen.
    std::optional<std::string> end_within(std::chrono::milliseconds bound) const;
    // Why the last start failed; none when it succeeded or none was tried.
    std::optional<std::string> start_failure() const;
    // That the engine runs with a key for this run only, because the key
    // store failed or did not answer: given once, then none.
    std::optional<std::string> take_key_notice();
    // Moves the engine's device connections to a free port when another
    // program (another user's engine, a second instance of ours that
    // started at the same moment) holds the one it was given: the engine
    // then keeps running without taking connections. Call once it answers.
    void ensure_device_port(const SyncConn& conn);

    // The exit status of a recorded engine that ended without being
    // stopped; none while it runs or when none is recorded.
    std::optional<int> ended_status() const;

private:
    struct Record {
        std::unique_ptr<platform::ChildProcess> child;
        SyncConn conn;
        std::atomic<std::uint16_t> listen_port { 0 };
    };
    struct KeyRequest;

    std::expected<void, std::string> start_engine();
    std::expected<std::uint16_t, std::string> prepare_home(const fs::path& binary, const fs::path& home);
    std::string engine_key();
    void note_run_key(const std::string& why);
    void stop_record(Record& record);
    std::string ended_text(const platform::ChildProcess& child) const;

    const SyncEnv& m_env;
    const SyncRest& m_rest;
    EngineSetup m_setup;

    std::mutex m_lifecycle; // one start or stop at a time
    mutable std::mutex m_mutex; // the record
    std::shared_ptr<Record> m_record;
    std::optional<std::string> m_start_failure;
    std::optional<std::string> m_key_notice;
    bool m_key_noted = false;
    std::string m_run_key; // when the key store failed: for this run only
    std::shared_ptr<KeyRequest> m_key_request; // a store call not answered yet
};

}
