#include "files.h"
#include "pixels/base64.h"
#include "templates/vault_support.h"

#include <gtest/gtest.h>

namespace orvane::templates {
namespace {

    namespace fs = std::filesystem;
    using testing::VaultFixture;

    constexpr std::string_view password = "correct horse";
    constexpr std::string_view generic = "Couldn't complete that. Please try again.";

    void set_up(VaultFixture& f)
    {
        ASSERT_EQ(f.error(f.vault->setup_master("main", password)), "ok");
    }

    // A vault with a master password, locked.
    void set_up_locked(VaultFixture& f)
    {
        set_up(f);
        f.vault->lock_tick(LockReason::manual);
    }

    // `count` wrong passwords, none of which starts a lock-out.
    void expect_wrong_unlocks(VaultFixture& f, int count)
    {
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(f.error(f.vault->unlock("main", "wrong one")), "Incorrect master password");
    }

}

TEST(VaultMasterPassword, SetUpWritesTheHeaderAndOpensTheVault)
{
    VaultFixture f;
    f.costs = {};
    f.make_vault();
    EXPECT_EQ(f.error(f.vault->setup_master("pin_1", password)), generic);
    EXPECT_TRUE(f.logged("[vault] refused a call from window pin_1"));
    EXPECT_FALSE(fs::exists(f.header_file()));
    set_up(f);
    auto meta = parse_vault_meta(testing::read_file(f.header_file()));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->kdf.m_kib, 65536u);
    EXPECT_EQ(meta->kdf.t, 3u);
    EXPECT_EQ(meta->kdf.p, 1u);
    EXPECT_EQ(pixels::decode_base64(meta->kdf.salt_b64)->size(), 16u);
    EXPECT_FALSE(meta->pin_kdf);
    EXPECT_TRUE(testing::read_file(f.header_file()).ends_with("\"pin_verifier_b64\": null\n}"));
    auto status = f.vault->status();
    EXPECT_TRUE(status.has_master && status.unlocked && !status.has_pin && !status.migrate_due);
    EXPECT_EQ(f.taken_events(), std::vector<std::string> { "unlocked" });
    EXPECT_EQ(f.error(f.vault->setup_master("main", "another one")), "A master password is already set");
}

TEST(VaultMasterPassword, CountsCharactersForTheLengthRule)
{
    VaultFixture f;
    EXPECT_EQ(f.error(f.vault->setup_master("main", "")), "Enter the master password");
    EXPECT_EQ(f.error(f.vault->setup_master("main", "ééééééé")), "Use at least 8 characters");
    f.language.set_from_language("ja");
    EXPECT_EQ(f.error(f.vault->setup_master("main", "ééééééé")), "8 文字以上にしてください");
    EXPECT_EQ(f.error(f.vault->setup_master("clip-popup", "éééééééé")), "ok");
}

TEST(VaultMasterPassword, LocksOutAfterEveryFifthWrongPassword)
{
    VaultFixture f;
    set_up_locked(f);
    expect_wrong_unlocks(f, 4);
    EXPECT_EQ(f.error(f.vault->unlock("main", "wrong one")), "Try again in 30 seconds.");
    EXPECT_EQ(f.vault->status().wait_sec, 30u);
    f.now += 10'500;
    // Refused before the password is even derived, and not counted.
    EXPECT_EQ(f.error(f.vault->unlock("main", std::string(password))), "Try again in 20 seconds.");
    f.now += 19'000;
    EXPECT_EQ(f.error(f.vault->unlock("main", std::string(password))), "Try again in 1 second.");
    f.now += 1'000;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.error(f.vault->change_master("main", "wrong one", "new password")), "The current master password is incorrect");
    EXPECT_EQ(f.error(f.vault->change_master("main", "wrong one", "new password")), "Try again in 60 seconds.");
    f.now += 60'000;
    EXPECT_EQ(f.error(f.vault->unlock("main", password)), "ok");
    EXPECT_EQ(f.vault->status().wait_sec, 0u);
}

// A restart must not hand a guesser five fresh tries: the count, the
// running wait and the doubling all come back.
TEST(VaultMasterPassword, TheLockOutAndItsCountSurviveARestart)
{
    VaultFixture f;
    set_up_locked(f);
    expect_wrong_unlocks(f, 3);
    f.make_vault();
    expect_wrong_unlocks(f, 1);
    EXPECT_EQ(f.error(f.vault->unlock("main", "wrong one")), "Try again in 30 seconds.");
    f.now += 10'500;
    f.make_vault();
    EXPECT_EQ(f.vault->status().wait_sec, 20u);
    EXPECT_EQ(f.error(f.vault->unlock("main", password)), "Try again in 20 seconds.");
    f.now += 20'000;
    f.make_vault();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.error(f.vault->change_master("main", "wrong one", "new password")), "The current master password is incorrect");
    EXPECT_EQ(f.error(f.vault->change_master("main", "wrong one", "new password")), "Try again in 60 seconds.")
        << "the second lock-out doubles the wait across the restart";

    // A right password clears what the next start reads.
    f.now += 60'000;
    f.make_vault();
    EXPECT_EQ(f.error(f.vault->unlock("main", password)), "ok");
    f.make_vault();
    expect_wrong_unlocks(f, 4);
    EXPECT_EQ(f.error(f.vault->unlock("main", "wrong one")), "Try again in 30 seconds.");
}

TEST(VaultMasterPassword, ADamagedHeaderChangesNoFileAndIsKeptAsideAtSetUp)
{
    VaultFixture f;
    testing::write_file(f.header_file(), "{\"v\":1,\"kdf\":{\"salt_b64\"");
    EXPECT_FALSE(f.vault->status().has_master);
    EXPECT_EQ(f.error(f.vault->unlock("main", password)), "No master password is set");
    EXPECT_EQ(testing::read_file(f.header_file()), "{\"v\":1,\"kdf\":{\"salt_b64\"");
    EXPECT_TRUE(f.kept.empty());
    set_up(f);
    ASSERT_EQ(f.kept.size(), 1u) << "the user is told where the old header went";
    EXPECT_TRUE(f.kept[0].filename().string().starts_with("secret_vault.json.damaged-"));
    EXPECT_EQ(testing::read_file(f.kept[0]), "{\"v\":1,\"kdf\":{\"salt_b64\"");
    f.vault->lock_tick(LockReason::manual);
    EXPECT_EQ(f.error(f.vault->unlock("main", password)), "ok");
    EXPECT_EQ(f.kept.size(), 1u);
}

TEST(VaultMasterPassword, ChangeKeepsSecretsAndThePinAndUndoesAFailedHeaderWrite)
{
    VaultFixture f;
    set_up(f);
    base::UiLanguageFlag english;
    english.set_from_language("en");
    TemplateIds ids([] { return std::uint64_t(1); });
    TemplateContext c { f.templates, f.vault->key(), english, ids };
    auto box = add_group(c, "Box", "vault");
    auto id = add_item(c, box, "bank", "s3cret", std::nullopt);
    ASSERT_TRUE(id);
    ASSERT_EQ(f.error(f.vault->set_paste_pin("main", std::nullopt, std::nullopt, "1234")), "ok");
    testing::write_file(f.hello_file(), "{}");
    ASSERT_EQ(f.error(f.vault->change_master("main", password, "a new password")), "ok");
    EXPECT_FALSE(fs::exists(f.hello_file()));
    EXPECT_EQ(item_text(c, *id)->str(), "s3cret");
    EXPECT_TRUE(f.vault->status().has_pin);
    f.vault->lock_tick(LockReason::manual);
    EXPECT_EQ(f.error(f.vault->unlock("main", password)), "Incorrect master password");
    EXPECT_EQ(f.error(f.vault->unlock("main", "a new password")), "ok");
    EXPECT_EQ(f.error(f.vault->verify_paste_pin("main", "1234")), "ok");
    // A header that cannot be written puts the templates back under the old key.
    const auto templates_before = testing::read_file(f.root.path() / templates_file);
    fs::remove(f.header_file());
    fs::create_directory(f.header_file());
    testing::write_file(f.header_file() / "blocker", "x");
    EXPECT_EQ(f.error(f.vault->change_master("main", "a new password", "third password")), generic);
    EXPECT_EQ(testing::read_file(f.root.path() / templates_file), templates_before);
    EXPECT_EQ(item_text(c, *id)->str(), "s3cret");
}

TEST(VaultLock, SendsItsReasonOnlyWhenAKeyWasHeld)
{
    VaultFixture f;
    set_up(f);
    f.taken_events();
    EXPECT_EQ(f.error(f.vault->lock("main", false)), "ok");
    EXPECT_EQ(f.taken_events(), std::vector<std::string> { "manual" });
    EXPECT_TRUE(f.logged("[vault] locked reason=manual was_open=true clipboard_cleared=false"));
    const auto generation = f.vault->key().generation();
    f.clipboard_holds_secret = true;
    EXPECT_EQ(f.error(f.vault->lock("main", false)), "ok");
    EXPECT_TRUE(f.taken_events().empty());
    EXPECT_GT(f.vault->key().generation(), generation);
    EXPECT_TRUE(f.logged("[vault] locked reason=manual was_open=false clipboard_cleared=true"));
    EXPECT_EQ(f.error(f.vault->lock("main", true)), "ok");
    EXPECT_EQ(f.taken_events(), std::vector<std::string> { "hello" });
}

TEST(VaultLock, IdleLocksAfterTheLimitAndTypingElsewhereKeepsItOpen)
{
    VaultFixture f;
    set_up(f);
    f.taken_events();
    using namespace std::chrono;
    steady_clock::time_point t {};
    f.vault->idle_round(minutes(14) + seconds(59), 15, t);
    EXPECT_TRUE(f.vault->key().unlocked());
    // Input somewhere on the desktop: the idle time starts again.
    f.vault->idle_round(seconds(3), 15, t += seconds(20));
    f.vault->idle_round(minutes(15), 0, t += minutes(15));
    EXPECT_TRUE(f.vault->key().unlocked());
    f.vault->idle_round(minutes(15), 15, t);
    EXPECT_FALSE(f.vault->key().unlocked());
    EXPECT_TRUE(f.logged("[vault] auto-lock after 15 min without input"));
    EXPECT_EQ(f.taken_events(), std::vector<std::string> { "idle" });
    ASSERT_EQ(f.error(f.vault->unlock("main", password)), "ok");
    f.vault->lock_tick(LockReason::session_lock);
    EXPECT_FALSE(f.vault->key().unlocked());
    EXPECT_EQ(f.taken_events(), (std::vector<std::string> { "unlocked", "session-lock" }));
}

TEST(VaultStartup, TheOlderRememberedKeyWithinItsGraceOpensTheVault)
{
    struct Case {
        std::string name;
        std::optional<std::uint64_t> first_seen_days_ago;
        int key_bytes;
        bool opens, deleted;
        std::string line;
    };
    for (const Case& c : std::vector<Case> {
             { "six days", 6, 32, true, false, "[vault] startup legacy=Valid wrap=None unlocked=true" },
             { "eight days", 8, 32, false, true, "[vault] startup legacy=Valid wrap=None unlocked=false" },
             { "first seen now", std::nullopt, 32, true, false, "[vault] startup legacy=Valid wrap=None unlocked=true" },
             { "31 bytes", 0, 31, false, false, "[vault] startup legacy=None wrap=None unlocked=false" },
         }) {
        VaultFixture f;
        set_up(f);
        std::optional<std::string> remembered;
        f.vault->key().with_key([&](const VaultKey& key) {
            remembered = pixels::encode_base64(key.bytes().subspan(0, std::size_t(c.key_bytes)));
        });
        ASSERT_TRUE(f.store->write(credential_service, remembered_key_account, *remembered));
        if (c.first_seen_days_ago)
            testing::write_file(f.root.path() / legacy_since_file,
                write_legacy_since({ f.now.load() - *c.first_seen_days_ago * 86'400'000 }));
        f.make_vault();
        f.vault->startup();
        EXPECT_EQ(f.vault->key().unlocked(), c.opens) << c.name;
        EXPECT_EQ(f.vault->status().migrate_due, c.opens) << c.name;
        EXPECT_EQ(!f.store->has(credential_service, remembered_key_account), c.deleted) << c.name;
        EXPECT_TRUE(f.logged(c.line)) << c.name;
        if (c.opens) {
            // The older key is the only way in: the automatic locks keep the vault open.
            f.vault->lock_tick(LockReason::idle);
            EXPECT_TRUE(f.vault->key().unlocked());
            ASSERT_EQ(f.error(f.vault->migrate_later("main")), "ok");
            EXPECT_FALSE(f.vault->status().migrate_due);
            ASSERT_EQ(f.error(f.vault->unlock("main", password)), "ok");
            EXPECT_FALSE(f.store->has(credential_service, remembered_key_account));
        }
    }
}

TEST(VaultPastePin, ChecksLengthAndProof)
{
    VaultFixture f;
    EXPECT_EQ(f.error(f.vault->set_paste_pin("main", std::nullopt, std::nullopt, "123")), "Set a master password first");
    set_up(f);
    for (auto [pin, error] : { std::pair { "12", "The PIN must be 3 to 10 characters" },
             { "12345678901", "The PIN must be 3 to 10 characters" }, { "", "The PIN must be 3 to 10 characters" },
             { "ＡＢＣＤＥＦＧＨＩＪ", "ok" } })
        EXPECT_EQ(f.error(f.vault->set_paste_pin("main", std::nullopt, std::nullopt, std::string(pin))), error) << pin;
    EXPECT_EQ(f.error(f.vault->set_paste_pin("main", std::nullopt, std::nullopt, "999")),
        "The current PIN or master password is incorrect");
    EXPECT_EQ(f.error(f.vault->set_paste_pin("main", "wrong", std::string(password), "999")), "ok");
    EXPECT_EQ(f.error(f.vault->set_paste_pin("main", "999", std::nullopt, std::nullopt)), "ok");
    EXPECT_FALSE(f.vault->status().has_pin);
    EXPECT_EQ(f.error(f.vault->verify_paste_pin("main", "999")), "No PIN is set");
}

TEST(VaultPastePin, LocksOutAndTheLockOutSurvivesARestart)
{
    VaultFixture f;
    set_up(f);
    ASSERT_EQ(f.error(f.vault->set_paste_pin("main", std::nullopt, std::nullopt, "2468")), "ok");
    // The same wrong PIN again is neither derived nor counted.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f.error(f.vault->verify_paste_pin("main", "1111")), "Incorrect PIN");
    for (auto pin : { "1112", "1113", "1114" })
        EXPECT_EQ(f.error(f.vault->verify_paste_pin("main", pin)), "Incorrect PIN");
    EXPECT_EQ(f.error(f.vault->verify_paste_pin("main", "1115")), "[pin-locked] Too many attempts. Try again in 60 seconds.");
    f.now += 1'500;
    f.make_vault();
    EXPECT_EQ(f.error(f.vault->verify_paste_pin("main", "2468")), "[pin-locked] Too many attempts. Try again in 59 seconds.");
    EXPECT_TRUE(f.logged("[vault] paste pin verify: locked ms=0"));
    f.now += 60'000;
    EXPECT_EQ(f.error(f.vault->verify_paste_pin("main", "2468")), "ok");
}

TEST(VaultPasteGate, PinTimingAndTheUnlockGrant)
{
    VaultFixture f;
    set_up(f);
    EXPECT_EQ(f.vault->paste_gate("popup", "A"), GateDecision::go);
    ASSERT_EQ(f.error(f.vault->set_paste_pin("main", std::nullopt, std::nullopt, "2468")), "ok");
    EXPECT_EQ(f.vault->paste_gate("main", "A"), GateDecision::pin);
    ASSERT_EQ(f.error(f.vault->verify_paste_pin("main", "2468")), "ok");
    EXPECT_EQ(f.vault->paste_gate("main", "A"), GateDecision::go);
    EXPECT_EQ(f.vault->paste_gate("main", "A"), GateDecision::pin);
    f.pin_ttl = 300;
    ASSERT_EQ(f.error(f.vault->verify_paste_pin("main", "2468")), "ok");
    f.now += 299'000;
    EXPECT_EQ(f.vault->paste_gate("main", "A"), GateDecision::go);
    f.now += 1'000;
    EXPECT_EQ(f.vault->paste_gate("main", "A"), GateDecision::pin);
    // Locked: the request waits; the unlock 299 s later grants this item once.
    f.vault->lock_tick(LockReason::manual);
    EXPECT_EQ(f.vault->paste_gate("popup", "A"), GateDecision::unlock);
    f.now += 299'000;
    ASSERT_EQ(f.error(f.vault->unlock("main", password)), "ok");
    f.now += 10'000;
    EXPECT_EQ(f.vault->paste_gate("main", "A"), GateDecision::go);
    EXPECT_TRUE(f.logged("[vault] paste pin skipped: the vault was just opened for this request"));
    EXPECT_EQ(f.vault->paste_gate("main", "A"), GateDecision::pin);
    // The popup closed between the refusal and the unlock: no grant.
    f.vault->lock_tick(LockReason::manual);
    EXPECT_EQ(f.vault->paste_gate("popup", "B"), GateDecision::unlock);
    f.vault->reset_popup_gate();
    ASSERT_EQ(f.error(f.vault->unlock("main", password)), "ok");
    EXPECT_EQ(f.vault->paste_gate("popup", "B"), GateDecision::pin);
    // An unreadable header asks for the PIN rather than letting the paste through.
    f.make_vault();
    ASSERT_EQ(f.error(f.vault->unlock("main", password)), "ok");
    f.pin_ttl = pin_ttl_until_lock;
    ASSERT_EQ(f.error(f.vault->verify_paste_pin("main", "2468")), "ok");
    testing::write_file(f.header_file(), "{broken");
    f.make_vault();
    EXPECT_EQ(f.vault->paste_gate("popup", "C"), GateDecision::unlock);
}

TEST(VaultPresenceUnlock, WrapsTheKeyAndRefusesAKeyFromAPromptALockOutran)
{
    VaultFixture f;
    set_up(f);
    f.presence->available = false;
    f.vault->startup();
    EXPECT_EQ(f.error(f.vault->hello_enable("main")), "Couldn't set up Windows Hello.");
    f.presence->available = true;
    f.make_vault();
    f.vault->startup();
    ASSERT_EQ(f.error(f.vault->unlock("main", password)), "ok");
    f.presence->next = platform::PresenceError::canceled;
    EXPECT_EQ(f.error(f.vault->hello_enable("main")), "Couldn't set up Windows Hello.");
    EXPECT_TRUE(f.logged("[vault] hello enable failed: Canceled"));
    EXPECT_FALSE(fs::exists(f.hello_file()));
    ASSERT_EQ(f.error(f.vault->hello_enable("main")), "ok");
    auto wrap = parse_hello_wrap(testing::read_file(f.hello_file()));
    ASSERT_TRUE(wrap);
    EXPECT_EQ(wrap->challenge_b64.size(), 44u);
    EXPECT_EQ(wrap->verifier_fp.size(), 64u);
    EXPECT_EQ(wrap->wrapped_b64.size(), 80u);
    EXPECT_TRUE(f.vault->status().hello_ready);
    f.vault->lock_tick(LockReason::manual);
    f.presence->next = platform::PresenceError::canceled;
    EXPECT_EQ(f.error(f.vault->hello_unlock("main")), "Couldn't open with Windows Hello. Enter the master password.");
    EXPECT_TRUE(fs::exists(f.hello_file()));
    ASSERT_EQ(f.error(f.vault->hello_unlock("main")), "ok");
    EXPECT_TRUE(f.vault->key().unlocked());
    // The session locks while the prompt is up: the late key is not installed.
    f.vault->lock_tick(LockReason::manual);
    f.presence->during_sign = [&] { f.vault->lock_tick(LockReason::session_lock); };
    EXPECT_EQ(f.error(f.vault->hello_unlock("main")), "Couldn't open with Windows Hello. Enter the master password.");
    EXPECT_FALSE(f.vault->key().unlocked());
    f.presence->during_sign = {};
    // Another device's signature does not open the wrap: it goes.
    f.presence->device = 2;
    EXPECT_EQ(f.error(f.vault->hello_unlock("main")), "Couldn't open with Windows Hello. Enter the master password.");
    EXPECT_TRUE(f.logged("[vault] hello unlock: Broken"));
    EXPECT_FALSE(fs::exists(f.hello_file()));
    EXPECT_FALSE(f.vault->status().hello_ready);
}

TEST(VaultPresenceUnlock, ThisDesktopHasNoSigner)
{
    VaultFixture f(false);
    f.vault->startup();
    set_up(f);
    auto status = f.vault->status();
    EXPECT_FALSE(status.hello_available);
    EXPECT_FALSE(status.hello_checking);
    EXPECT_EQ(f.error(f.vault->hello_enable("main")), "Couldn't set up Windows Hello.");
    auto presence = platform::make_linux_user_presence();
    EXPECT_FALSE(presence->supported());
}

}
