#include "platform/credential_store.h"
#include "platform/linux/glib_errors.h"

#include <libsecret/secret.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace orvane::platform {

namespace {

    const SecretSchema* schema()
    {
        static const SecretSchema value = {
            "com.quenlow.orvane.Credential",
            SECRET_SCHEMA_NONE,
            {
                { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
                { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
                { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
            },
            0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        };
        return &value;
    }

    using Clock = std::chrono::steady_clock;
    using Outcome = std::expected<std::optional<std::string>, std::string>;

    // Set once the program is ending. The keyring is the session's one and
    // each owner holds its own store, so the exit cannot reach them one by one.
    std::atomic<bool> g_released { false };

    // How often a waiting caller looks whether the program is ending.
    constexpr auto release_poll = std::chrono::milliseconds(50);

    // One call for the keyring's thread, shared by its caller and the thread.
    struct Call {
        enum class Stage { queued, running, answered, abandoned };
        std::function<Outcome(GCancellable*)> work;
        Stage stage = Stage::queued;
        Clock::time_point queued_at, started_at;
        GCancellable* cancellable = nullptr;
        Outcome outcome;
    };

    // The store's thread and its queue. The thread holds a share of it, so
    // a thread stuck in a call outlives the store without harm.
    class Keyring {
    public:
        explicit Keyring(KeyringBounds bounds)
            : m_bounds(bounds)
        {
        }

        static void start(const std::shared_ptr<Keyring>& keyring)
        {
            std::thread([keyring] {
                pthread_setname_np(pthread_self(), "ov-keyring");
                keyring->serve();
            }).detach();
        }

        // Runs `work` on the thread: its outcome, or keyring_silent past a bound.
        Outcome ask(std::function<Outcome(GCancellable*)> work)
        {
            if (g_released.load())
                return silent();
            auto call = std::make_shared<Call>();
            call->work = std::move(work);
            call->queued_at = Clock::now();
            std::unique_lock lock(m_mutex);
            m_queue.push_back(call);
            m_wake.notify_all();
            for (;;) {
                if (call->stage == Call::Stage::answered)
                    return std::move(call->outcome);
                if (g_released.load() || past_bound(*call, Clock::now())) {
                    abandon(*call);
                    return silent();
                }
                m_wake.wait_for(lock, release_poll);
            }
        }

        // The thread ends after its current call, which is cancelled.
        void stop()
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            if (m_current && m_current->cancellable)
                g_cancellable_cancel(m_current->cancellable);
            m_wake.notify_all();
        }

    private:
        static Outcome silent() { return std::unexpected(std::string(keyring_silent)); }

        // Under the lock.
        bool past_bound(const Call& call, Clock::time_point now) const
        {
            if (call.stage == Call::Stage::running)
                return now - call.started_at >= m_bounds.answer;
            if (now - call.queued_at >= m_bounds.answer)
                return true;
            return m_current && now - m_current->started_at >= m_bounds.turn;
        }

        // Under the lock: a queued call is never started, a running one is
        // cancelled and the thread drops its outcome.
        static void abandon(Call& call)
        {
            if (call.stage == Call::Stage::running && call.cancellable)
                g_cancellable_cancel(call.cancellable);
            call.stage = Call::Stage::abandoned;
        }

        void serve()
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                if (m_stopping)
                    return;
                auto call = std::move(m_queue.front());
                m_queue.pop_front();
                if (call->stage == Call::Stage::abandoned)
                    continue;
                call->stage = Call::Stage::running;
                call->started_at = Clock::now();
                call->cancellable = g_cancellable_new();
                m_current = call;
                lock.unlock();
                Outcome outcome = call->work(call->cancellable);
                lock.lock();
                if (call->stage == Call::Stage::running) {
                    call->outcome = std::move(outcome);
                    call->stage = Call::Stage::answered;
                }
                g_clear_object(&call->cancellable);
                m_current.reset();
                m_wake.notify_all();
            }
        }

        const KeyringBounds m_bounds;
        std::mutex m_mutex;
        std::condition_variable m_wake;
        std::deque<std::shared_ptr<Call>> m_queue;
        std::shared_ptr<Call> m_current;
        bool m_stopping = false;
    };

    Outcome lookup(const std::string& service, const std::string& account, GCancellable* cancellable)
    {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(
            schema(), cancellable, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
        if (error)
            return std::unexpected(take_error(error, "secret store failure"));
        if (!secret)
            return std::optional<std::string> {};
        std::string value = secret;
        secret_password_free(secret);
        return std::optional<std::string>(std::move(value));
    }

    Outcome store(const std::string& service, const std::string& account, const std::string& secret,
        GCancellable* cancellable)
    {
        std::string label = service + " " + account;
        GError* error = nullptr;
        gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
            secret.c_str(), cancellable, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
        if (!stored || error)
            return std::unexpected(take_error(error, "secret store failure"));
        return std::optional<std::string> {};
    }

    Outcome clear(const std::string& service, const std::string& account, GCancellable* cancellable)
    {
        GError* error = nullptr;
        secret_password_clear_sync(
            schema(), cancellable, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
        if (error)
            return std::unexpected(take_error(error, "secret store failure"));
        return std::optional<std::string> {};
    }

    std::expected<void, std::string> without_value(Outcome outcome)
    {
        if (!outcome)
            return std::unexpected(std::move(outcome.error()));
        return {};
    }

    class SecretServiceStore final : public CredentialStore {
    public:
        explicit SecretServiceStore(KeyringBounds bounds)
            : m_keyring(std::make_shared<Keyring>(bounds))
        {
            Keyring::start(m_keyring);
        }
        ~SecretServiceStore() override { m_keyring->stop(); }

        std::expected<std::optional<std::string>, std::string> read(
            std::string_view service, std::string_view account) const override
        {
            return m_keyring->ask([s = std::string(service), a = std::string(account)](GCancellable* cancellable) {
                return lookup(s, a, cancellable);
            });
        }

        std::expected<void, std::string> write(
            std::string_view service, std::string_view account, std::string_view secret) const override
        {
            return without_value(m_keyring->ask(
                [s = std::string(service), a = std::string(account), v = std::string(secret)](GCancellable* cancellable) {
                    return store(s, a, v, cancellable);
                }));
        }

        std::expected<void, std::string> remove(std::string_view service, std::string_view account) const override
        {
            return without_value(m_keyring->ask([s = std::string(service), a = std::string(account)](
                                                    GCancellable* cancellable) { return clear(s, a, cancellable); }));
        }

    private:
        std::shared_ptr<Keyring> m_keyring;
    };

    class GuardedStore final : public CredentialStore {
    public:
        GuardedStore(
            std::unique_ptr<CredentialStore> store, std::function<bool()> forbidden, std::function<void()> before_wait)
            : m_store(std::move(store))
            , m_forbidden(std::move(forbidden))
            , m_before_wait(std::move(before_wait))
        {
        }
        std::expected<std::optional<std::string>, std::string> read(
            std::string_view service, std::string_view account) const override
        {
            if (refused())
                return std::unexpected(std::string(credential_thread_refusal));
            return m_store->read(service, account);
        }
        std::expected<void, std::string> write(
            std::string_view service, std::string_view account, std::string_view secret) const override
        {
            if (refused())
                return std::unexpected(std::string(credential_thread_refusal));
            return m_store->write(service, account, secret);
        }
        std::expected<void, std::string> remove(std::string_view service, std::string_view account) const override
        {
            if (refused())
                return std::unexpected(std::string(credential_thread_refusal));
            return m_store->remove(service, account);
        }

    private:
        // Whether the call must not go to the store; when it may, the caller
        // is told it is about to wait.
        bool refused() const
        {
            if (m_forbidden && m_forbidden())
                return true;
            if (m_before_wait)
                m_before_wait();
            return false;
        }

        std::unique_ptr<CredentialStore> m_store;
        std::function<bool()> m_forbidden;
        std::function<void()> m_before_wait;
    };

}

std::unique_ptr<CredentialStore> make_linux_credential_store(KeyringBounds bounds)
{
    return std::make_unique<SecretServiceStore>(bounds);
}

void release_keyring_waits() { g_released = true; }

std::unique_ptr<CredentialStore> guard_credential_store(
    std::unique_ptr<CredentialStore> store, std::function<bool()> forbidden, std::function<void()> before_wait)
{
    return std::make_unique<GuardedStore>(std::move(store), std::move(forbidden), std::move(before_wait));
}

}
