// Unlocking the vault with its master password (the written derivation:
// Argon2id, 64 MiB, three passes, one lane, then the verifier's check and
// the key installed) beside the argon2 tool deriving the same key from the
// same password and salt, the tool timed as a process run to its end.
// Prints both medians and the ratio ours / argon2.

#include "base/atomic_file.h"
#include "base/ui_language.h"
#include "figures.h"
#include "pixels/base64.h"
#include "templates/secret_vault.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace orvane;

constexpr std::string_view password = "correct horse battery";

// The tool's derivation, its password on standard input as it reads it.
bool argon2_tool(const std::string& salt)
{
    int in[2];
    if (::pipe(in) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv = { "argon2", salt, "-id", "-t", "3", "-m", "16", "-p", "1", "-l", "32", "-r" };
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, "argon2", &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (spawned)
        (void)::write(in[1], password.data(), password.size());
    ::close(in[1]);
    if (!spawned)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}

int main()
{
    char pattern[] = "/tmp/orvane-vault-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    base::UiLanguageFlag language;
    templates::TemplateStore store({ .local_dir = [&] { return std::optional(root); },
        .sync_enabled = [] { return false; },
        .changed = {},
        .stderr_line = {},
        .now_ms = [] { return std::uint64_t(1); } });
    // The tool takes its salt as a command-line text: the header holds the
    // same 16 bytes, so both derive the same key with the written costs.
    const std::string salt = "orvane-bench-16b";
    templates::KdfMeta kdf { pixels::encode_base64(salt), templates::written_memory_kib, templates::written_passes,
        templates::written_lanes };
    auto key = templates::derive_vault_key(password, kdf);
    auto verifier = key ? templates::vault_encrypt(*key, std::string_view("orvane-vault-verifier-1"))
                        : std::expected<std::string, std::string>(std::unexpected(key.error()));
    if (!verifier
        || !base::write_file_replacing(root / templates::vault_header_file,
            templates::write_vault_meta({ 1, kdf, *verifier, std::nullopt, std::nullopt }))) {
        fmt::print(stderr, "the header could not be written\n");
        return 1;
    }
    templates::SecretVault vault({ .local_dir = [&] { return std::optional(root); },
                                     .sync_enabled = [] { return false; },
                                     .now_ms = [] { return std::uint64_t(1'700'000'000'000); },
                                     .language = &language,
                                     .log = {},
                                     .changed = {},
                                     .clear_clipboard = {},
                                     .pin_ttl_sec = {},
                                     .credentials = nullptr,
                                     .presence = nullptr,
                                     .prompt_hook = {},
                                     .spawn = {},
                                     .costs = {} },
        store);
    if (!argon2_tool(salt)) {
        fmt::print(stderr, "argon2 could not be run (apt-get install argon2)\n");
        return 1;
    }
    constexpr int runs = 9;
    // Interleaved, so both meet the machine in the same state.
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        vault.lock_tick(templates::LockReason::manual, false);
        ours.push_back(bench::median_ms(1, [&] {
            if (!vault.unlock("main", password))
                std::abort();
        }));
        theirs.push_back(bench::median_ms(1, [&] { (void)argon2_tool(salt); }));
    }
    std::ranges::sort(ours);
    std::ranges::sort(theirs);
    const double our_ms = ours[runs / 2], their_ms = theirs[runs / 2];
    fmt::print("vault unlock (64 MiB, 3 passes, 1 lane): {:.1f} ms median over {} runs\n", our_ms, runs);
    fmt::print("argon2 tool, same password and parameters: {:.1f} ms median over {} runs\n", their_ms, runs);
    fmt::print("ratio ours / argon2: {:.2f}\n", our_ms / their_ms);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
