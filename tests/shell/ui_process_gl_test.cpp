// The UI process keeps the GL driver out of itself while WebKit starts, and
// the web process gets the user's variables back through its extension.

#include "shell/page_session.h"
#include "shell/ui_process_gl.h"

#include "needs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace orvane::shell;
using namespace orvane::shell::testing;

namespace {

std::optional<std::string> env(std::string const& name)
{
    auto const* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void set(std::string const& name, std::optional<std::string> const& value)
{
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

std::string maps_of(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool maps_a_gl_driver(std::string const& maps)
{
    return maps.find("_dri.so") != std::string::npos || maps.find("libLLVM") != std::string::npos;
}

// Sets every GL-off variable as a case says, and puts the test's own back.
class Variables {
public:
    explicit Variables(std::optional<std::string> const& value)
    {
        for (auto const& [name, _] : ui_gl_off_variables) {
            m_before.push_back({ std::string(name), env(std::string(name)) });
            set(std::string(name), value);
        }
    }
    ~Variables()
    {
        for (auto const& variable : m_before)
            set(variable.name, variable.value);
    }

private:
    std::vector<SavedVariable> m_before;
};

}

TEST(UiProcessGl, TheVariablesAreSetAndComeBackAsTheyWere)
{
    struct Case {
        char const* what;
        std::optional<std::string> before;
    };
    for (auto const& c : { Case { "unset", std::nullopt }, Case { "empty", std::string() },
             Case { "the user's own", std::string("/opt/drivers") } }) {
        Variables variables(c.before);
        auto const saved = set_ui_gl_off();
        ASSERT_EQ(saved.size(), ui_gl_off_variables.size()) << c.what;
        for (auto const& [name, value] : ui_gl_off_variables)
            EXPECT_EQ(env(std::string(name)), std::string(value)) << c.what << ": " << name;
        // What the extension gets is what was saved, value for value.
        auto* data = g_variant_ref_sink(saved_variables_variant(saved));
        EXPECT_EQ(saved_variables_from(data), saved) << c.what;
        g_variant_unref(data);
        restore_variables(saved);
        for (auto const& [name, _] : ui_gl_off_variables)
            EXPECT_EQ(env(std::string(name)), c.before) << c.what << ": " << name;
    }
}

TEST(UiProcessGl, TheExtensionTouchesOnlyTheVariablesTheUiProcessChanged)
{
    setenv("ORVANE_TEST_KEPT", "kept", 1);
    std::vector<SavedVariable> const foreign { { "ORVANE_TEST_KEPT", std::nullopt }, { "LD_PRELOAD", "/tmp/x.so" },
        { "LIBGL_DRIVERS_PATH", "/usr/lib/dri" } };
    auto* data = g_variant_ref_sink(saved_variables_variant(foreign));
    auto const read = saved_variables_from(data);
    g_variant_unref(data);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], (SavedVariable { "LIBGL_DRIVERS_PATH", "/usr/lib/dri" }));
    // Given the foreign names directly, it leaves them alone too.
    restore_variables(foreign);
    EXPECT_EQ(env("ORVANE_TEST_KEPT"), "kept");
    EXPECT_EQ(env("LD_PRELOAD"), std::nullopt);
    // Data of another shape, or none, restores nothing.
    auto* other = g_variant_ref_sink(g_variant_new_string("LIBGL_DRIVERS_PATH"));
    EXPECT_TRUE(saved_variables_from(other).empty());
    g_variant_unref(other);
    EXPECT_TRUE(saved_variables_from(nullptr).empty());
    unsetenv("ORVANE_TEST_KEPT");
    unsetenv("LIBGL_DRIVERS_PATH");
}

TEST(UiProcessGl, APageRunsWithTheDriverInTheWebProcessOnlyAndTheUsersVariablesBack)
{
    ASSERT_TRUE(orvane::testing::display_available());
    Variables variables(std::nullopt);
    setenv("EGL_LOG_LEVEL", "warning", 1);
    {
        PageSession session;
        session.open("main");
        EXPECT_FALSE(maps_a_gl_driver(maps_of(getpid()))) << "the UI process loaded a GL driver";
        auto const web = child_web_process();
        ASSERT_TRUE(web.has_value());
        // Its display opened with the driver: the extension gave the search path back.
        EXPECT_TRUE(maps_a_gl_driver(maps_of(*web))) << "the web process has no GL driver";
        EXPECT_EQ(env("EGL_LOG_LEVEL"), "warning");
        for (auto const* name : { "GDK_GL", "LIBGL_DRIVERS_PATH", "WEBKIT_DISABLE_DMABUF_RENDERER" })
            EXPECT_EQ(env(name), std::nullopt) << name;
    }
}

// Without the extension nothing would give the web process its driver back,
// so the UI process leaves the variables alone: the page must still come up.
TEST(UiProcessGl, WithoutTheExtensionThePageStillRuns)
{
    ASSERT_TRUE(orvane::testing::display_available());
    Variables variables(std::nullopt);
    PageSession session(agent_pages(), std::string());
    session.open("main");
    EXPECT_TRUE(child_web_process().has_value());
}
