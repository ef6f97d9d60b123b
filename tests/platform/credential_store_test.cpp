#include "platform/credential_store.h"

#include "platform/fakes.h"
#include "platform/secret_service.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvane::platform {
namespace {

    using testing::PrivateSecretService;

    TEST(CredentialStore, WritesReadsReplacesAndRemovesEntriesOfTheSecretService)
    {
        PrivateSecretService service;
        ASSERT_TRUE(service.ok()) << "dbus-daemon and gnome-keyring-daemon are needed";
        auto store = make_linux_credential_store();
        const std::string_view s = "dev.merrow.velstrand";

        auto missing = store->read(s, "deepl_api_key");
        ASSERT_TRUE(missing) << missing.error();
        EXPECT_FALSE(*missing);

        ASSERT_TRUE(store->write(s, "deepl_api_key", "first:fx"));
        ASSERT_TRUE(store->write(s, "deepl_api_key", "  second  "));
        ASSERT_TRUE(store->write(s, "google_api_key", "g"));
        EXPECT_EQ(store->read(s, "deepl_api_key").value(), "  second  ");
        EXPECT_EQ(store->read(s, "google_api_key").value(), "g");
        EXPECT_FALSE(store->read("another.service", "deepl_api_key").value()) << "entries are per service";

        ASSERT_TRUE(store->remove(s, "deepl_api_key"));
        EXPECT_FALSE(store->read(s, "deepl_api_key").value());
        EXPECT_TRUE(store->remove(s, "deepl_api_key")) << "removing a missing entry succeeds";
        EXPECT_EQ(store->read(s, "google_api_key").value(), "g");
    }

}
}
