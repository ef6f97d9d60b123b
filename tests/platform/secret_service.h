#pragma once

// A session bus of the test's own with an unlocked secret store on it, its
// keyrings in a scratch home: no other test's entries, and none of the
// user's. DBUS_SESSION_BUS_ADDRESS names it while the object lives, so the
// programs a test starts meanwhile use it too.

#include "platform/bus_object.h"
#include "platform/fakes.h"
#include "platform/private_bus.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvane::testing {

class PrivateSecretService {
public:
    PrivateSecretService()
    {
        std::string home = m_home.path().string();
        std::string launch = "env HOME=" + home + " XDG_DATA_HOME=" + home + "/data XDG_RUNTIME_DIR=" + home
            + " dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile 2>/dev/null";
        FILE* out = popen(launch.c_str(), "r");
        if (!out)
            return;
        char address[512] = {}, pid[32] = {};
        bool read = std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out);
        pclose(out);
        if (!read)
            return;
        m_address = address;
        m_address.erase(m_address.find_last_not_of("\r\n") + 1);
        m_bus_pid = std::atoi(pid);
        m_previous = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
        std::string env = "env HOME=" + home + " XDG_DATA_HOME=" + home + "/data XDG_RUNTIME_DIR=" + home;
        // The login keyring (created with this password) is the default
        // collection; then the secret service starts on the bus.
        std::string unlock = "printf x | " + env + " gnome-keyring-daemon --daemonize --login >/dev/null 2>&1 && " + env
            + " gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1";
        m_ok = std::system(unlock.c_str()) == 0;
    }
    ~PrivateSecretService()
    {
        if (m_bus_pid > 0)
            ::kill(m_bus_pid, SIGTERM);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_previous.c_str(), 1);
    }
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;
    bool ok() const { return m_ok; }

private:
    ScratchFolder m_home;
    std::string m_address, m_previous;
    int m_bus_pid = 0;
    bool m_ok = false;
};

// A secret service that takes every call and never answers one, as a
// keyring does while its prompt waits for a user who never comes: the name
// org.freedesktop.secrets on a session bus of the test's own, which
// DBUS_SESSION_BUS_ADDRESS names while the object lives.
class SilentSecretService {
public:
    SilentSecretService()
        : m_object("org.freedesktop.secrets", "/org/freedesktop/secrets",
              "<node><interface name='org.freedesktop.Secret.Service'/></node>", &k_vtable, nullptr,
              BusObject::Serving::hangs)
    {
        // The store's calls go over the process's shared connection to this
        // bus, which by default ends the process with SIGTERM when the bus
        // goes away: here that happens at the end of every case.
        m_shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (m_shared)
            g_dbus_connection_set_exit_on_close(m_shared, FALSE);
    }
    ~SilentSecretService()
    {
        if (m_shared)
            g_object_unref(m_shared);
    }
    SilentSecretService(const SilentSecretService&) = delete;
    SilentSecretService& operator=(const SilentSecretService&) = delete;
    ::testing::AssertionResult ok() const
    {
        if (!m_bus.started())
            return m_bus.started();
        if (!m_object.owned())
            return ::testing::AssertionFailure() << "the bus did not give the name org.freedesktop.secrets";
        return ::testing::AssertionSuccess();
    }

private:
    static constexpr GDBusInterfaceVTable k_vtable {};
    PrivateSessionBus m_bus;
    BusObject m_object;
    GDBusConnection* m_shared = nullptr;
};

}
