#include "platform/credential_store.h"

#include <libsecret/secret.h>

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

    std::string take_error(GError* error)
    {
        std::string text = error && error->message ? error->message : "secret store failure";
        if (error)
            g_error_free(error);
        return text;
    }

    class SecretServiceStore final : public CredentialStore {
    public:
        std::expected<std::optional<std::string>, std::string> read(
            std::string_view service, std::string_view account) const override
        {
            std::string s(service), a(account);
            GError* error = nullptr;
            gchar* secret = secret_password_lookup_sync(
                schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
            if (error)
                return std::unexpected(take_error(error));
            if (!secret)
                return std::optional<std::string> {};
            std::string value = secret;
            secret_password_free(secret);
            return std::optional<std::string>(std::move(value));
        }

        std::expected<void, std::string> write(
            std::string_view service, std::string_view account, std::string_view secret) const override
        {
            std::string s(service), a(account), v(secret), label = s + " " + a;
            GError* error = nullptr;
            gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(),
                nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
            if (!stored || error)
                return std::unexpected(take_error(error));
            return {};
        }

        std::expected<void, std::string> remove(std::string_view service, std::string_view account) const override
        {
            std::string s(service), a(account);
            GError* error = nullptr;
            secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
            if (error)
                return std::unexpected(take_error(error));
            return {};
        }
    };

    class GuardedStore final : public CredentialStore {
    public:
        GuardedStore(std::unique_ptr<CredentialStore> store, std::function<bool()> forbidden)
            : m_store(std::move(store))
            , m_forbidden(std::move(forbidden))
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
        bool refused() const { return m_forbidden && m_forbidden(); }

        std::unique_ptr<CredentialStore> m_store;
        std::function<bool()> m_forbidden;
    };

}

std::unique_ptr<CredentialStore> make_linux_credential_store() { return std::make_unique<SecretServiceStore>(); }

std::unique_ptr<CredentialStore> guard_credential_store(
    std::unique_ptr<CredentialStore> store, std::function<bool()> forbidden)
{
    return std::make_unique<GuardedStore>(std::move(store), std::move(forbidden));
}

}
