#include "ocr/translate_keys.h"

#include "base/text_helpers.h"

namespace orvane::ocr {

std::string_view key_account_for_engine(std::string_view engine)
{
    if (engine == "google")
        return "google_api_key";
    if (engine == "azure")
        return "azure_api_key";
    if (engine == "libre")
        return "libre_api_key";
    return "deepl_api_key";
}

TranslateKeys::TranslateKeys(const platform::CredentialStore* store)
    : m_store(store)
{
}

void TranslateKeys::cache(std::string_view account, std::optional<std::string> key)
{
    std::lock_guard lock(m_mutex);
    m_cache.insert_or_assign(std::string(account), std::move(key));
}

std::optional<std::string> TranslateKeys::read(std::string_view account)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_cache.find(account); found != m_cache.end())
            return found->second;
    }
    std::optional<std::string> key;
    if (m_store) {
        auto secret = m_store->read(credential_service, account);
        if (secret && *secret && !base::trim_white_space(**secret).empty())
            key = std::move(**secret);
    }
    cache(account, key);
    return key;
}

std::expected<void, std::string> TranslateKeys::set_key(std::string_view engine, std::string_view key)
{
    auto account = key_account_for_engine(engine);
    if (!m_store)
        return std::unexpected(std::string("credential store unavailable: no secret service"));
    std::string trimmed(base::trim_white_space(key));
    if (!trimmed.empty()) {
        if (auto stored = m_store->write(credential_service, account, trimmed); !stored)
            return std::unexpected("failed to store key: " + stored.error());
        cache(account, trimmed);
        return {};
    }
    if (auto removed = m_store->remove(credential_service, account); !removed)
        return std::unexpected("failed to clear key: " + removed.error());
    cache(account, std::nullopt);
    return {};
}

}
