#include "settings/secret_settings.h"

#include <fmt/format.h>

namespace orvane::settings {

SecretMove move_secrets_to_store(AppSettings& record, const platform::CredentialStore& store, const AppSettings* previous)
{
    SecretMove out;
    for (auto member : secret_members) {
        auto& value = record.*member;
        if (value.empty() || (previous && previous->*member == value))
            continue;
        if (auto kept = store.write(secret_service, secret_account(member), value); !kept) {
            out.failures.push_back(fmt::format("{}: {}", secret_account(member), kept.error()));
            continue;
        }
        value.clear();
        out.moved = true;
    }
    return out;
}

}
