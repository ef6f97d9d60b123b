#pragma once

// A session bus of the test program's own, started on first use and named
// in DBUS_SESSION_BUS_ADDRESS for the rest of the program; or a bus of one
// case's own that only its address names (a stand-in system bus).

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::testing {

// Each case gets a session bus of its own: ctest runs cases in parallel,
// and a case that expects no notification server must not see another
// case's fake one on a shared bus. Nor may the bus start one the machine
// has installed: it starts only the services copied into its own folder.
class PrivateSessionBus {
public:
    // `name_in_environment` false: the address is only `address()`.
    explicit PrivateSessionBus(bool name_in_environment = true)
    {
        // A service the bus starts (the accessibility bus launcher that a GTK
        // program asks for) keeps its socket in the runtime folder, named
        // after the display only: in the shared one it would take the place
        // of the suite's own launcher's socket and remove it on its way out.
        char folder[] = "/tmp/orvane-bus-XXXXXX";
        if (!mkdtemp(folder)) {
            m_failure = "cannot make a folder for it in /tmp";
            return;
        }
        m_runtime = folder;
        auto config = write_config();
        gchar* argv[] = { const_cast<gchar*>("dbus-daemon"), config.data(), const_cast<gchar*>("--nofork"),
            const_cast<gchar*>("--print-address=1"), nullptr };
        gchar** envp = g_environ_setenv(g_get_environ(), "XDG_RUNTIME_DIR", m_runtime.c_str(), TRUE);
        gint out_fd = -1;
        GError* error = nullptr;
        const bool spawned = g_spawn_async_with_pipes(nullptr, argv, envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &m_pid,
            nullptr, &out_fd, nullptr, &error);
        g_strfreev(envp);
        if (!spawned) {
            m_failure = error->message;
            g_clear_error(&error);
            return;
        }
        std::string address;
        char c = 0;
        while (read(out_fd, &c, 1) == 1 && c != '\n')
            address += c;
        close(out_fd);
        if (!address.empty() && name_in_environment)
            setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        m_started = !address.empty();
        m_address = address;
    }
    ~PrivateSessionBus()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_runtime.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_runtime, ignored);
        }
    }
    PrivateSessionBus(PrivateSessionBus const&) = delete;
    PrivateSessionBus& operator=(PrivateSessionBus const&) = delete;

    const std::string& address() const { return m_address; }
    ::testing::AssertionResult started() const
    {
        if (m_started)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "needs dbus-daemon to start a private session bus: "
                                             << (m_failure.empty() ? "it printed no address" : m_failure);
    }

private:
    // The session bus's rules, but its one service folder is ours and holds
    // only the accessibility bus launcher (where the machine has one), which
    // GTK programs ask for: a notification daemon installed on the machine
    // would otherwise be started as soon as a case asks for a server that
    // it means to be missing. The option that names the file, for the daemon.
    std::string write_config() const
    {
        const std::filesystem::path services = std::filesystem::path(m_runtime) / "services";
        std::filesystem::create_directory(services);
        std::error_code absent;
        std::filesystem::copy_file(
            "/usr/share/dbus-1/services/org.a11y.Bus.service", services / "org.a11y.Bus.service", absent);
        const std::filesystem::path config = std::filesystem::path(m_runtime) / "session.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir=" << m_runtime
                              << "</listen><auth>EXTERNAL</auth><servicedir>" << services.string()
                              << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
                                 "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                 "</busconfig>\n";
        return "--config-file=" + config.string();
    }

    GPid m_pid = 0;
    std::string m_runtime;
    bool m_started = false;
    std::string m_failure;
    std::string m_address;
};

inline ::testing::AssertionResult private_session_bus()
{
    static PrivateSessionBus bus;
    return bus.started();
}


}
