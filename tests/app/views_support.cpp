#include "app/views_support.h"

#include "capture/x_server.h"
#include "needs.h"
#include "paths.h"
#include "warm_ups.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace orvane::app {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

::testing::AssertionResult own_desk(std::vector<std::string> tools)
{
    if (auto display = testing::own_display(); !display)
        return display;
    if (auto display = testing::display_available(); !display)
        return display;
    if (auto bus = testing::session_bus_available(); !bus)
        return bus;
    for (auto const& tool : tools)
        if (auto found = testing::tool_available(tool); !found)
            return found;
    return ::testing::AssertionSuccess();
}

void xdotool(std::string const& arguments) { (void)std::system(("xdotool " + arguments).c_str()); }

void write_view_settings(Home const& home, fs::path const& save_dir, std::string const& language, std::string const& theme)
{
    fs::create_directories(home.local_data());
    nlohmann::json record = { { "save_dir", save_dir.string() }, { "language", language }, { "theme", theme } };
    std::ofstream(home.local_data() / "settings.json") << record.dump();
}

SavesDesk::SavesDesk(int width, int height, bool window_manager)
    : server(width, height, { { "only", 0, 0, width, height } }, window_manager)
{
}

::testing::AssertionResult SavesDesk::start(std::vector<std::string> const& tools, nlohmann::json const& settings)
{
    for (auto const& tool : tools)
        if (auto found = testing::tool_available(tool); !found)
            return found;
    if (auto bus = testing::session_bus_available(); !bus)
        return bus;
    if (!server.ok())
        return ::testing::AssertionFailure() << server.error();
    fs::create_directories(saves);
    fs::create_directories(home.local_data());
    nlohmann::json record { { "save_dir", saves.string() }, { "language", "en" }, { "feedback_sound", false } };
    if (settings.is_object())
        record.update(settings);
    std::ofstream(home.local_data() / "settings.json") << record.dump();
    ::setenv("DISPLAY", server.name().c_str(), 1);
    program.emplace(home, std::vector<std::string> {}, std::vector<std::string> { "ORVANE_TEST_TRANSPORT=1" });
    transport.emplace(*program);
    if (!transport->ok())
        return ::testing::AssertionFailure() << "no test transport\n" << program->error_output();
    return ::testing::AssertionSuccess();
}

OpenboxWithoutPrint::OpenboxWithoutPrint()
{
    if (const char* was = std::getenv("XDG_CONFIG_HOME"))
        previous = was;
    std::string rc = file_text("/etc/xdg/openbox/rc.xml");
    for (std::string_view key : { "Print", "A-Print" }) {
        auto const open = "<keybind key=\"" + std::string(key) + "\">";
        if (auto at = rc.find(open); at != std::string::npos)
            rc.erase(at, rc.find("</keybind>", at) + std::string("</keybind>").size() - at);
    }
    fs::create_directories(folder.path() / "openbox");
    std::ofstream(folder.path() / "openbox" / "rc.xml") << rc;
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
}

OpenboxWithoutPrint::~OpenboxWithoutPrint()
{
    if (previous)
        ::setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

int times_logged(Home const& home, std::string const& text)
{
    auto const log = file_text(home.geometry_log());
    int count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

bool logged(Home const& home, std::string const& text, std::chrono::milliseconds bound, int times)
{
    return wait_until([&] { return times_logged(home, text) >= times; }, bound);
}

bool warmed_up(Home const& home, Started const& app, std::chrono::milliseconds bound)
{
    return wait_until([&] { return testing::warm_ups_over(file_text(home.geometry_log()), app.error_output()); }, bound);
}

std::string main_window_of(Started const& app)
{
    std::string window;
    wait_until([&] { return !(window = window_of(app.pid(), "Orvane")).empty(); }, 30s);
    return window;
}

std::vector<Look> every_look() { return { { "en", "dark" }, { "en", "light" }, { "ja", "dark" }, { "ja", "light" } }; }

std::string look_case_name(::testing::TestParamInfo<Look> const& info)
{
    return info.param.language + "_" + info.param.theme;
}

ScreenWatch::ScreenWatch(testing::ScreenArea area)
    : m_area(area)
{
}

void ScreenWatch::mark() { m_picture = testing::grab_picture(m_area); }

bool ScreenWatch::settle(std::chrono::milliseconds bound)
{
    auto still = testing::settled_picture(m_area, bound);
    if (still.empty())
        return false;
    m_picture = std::move(still);
    return true;
}

bool ScreenWatch::change(std::chrono::milliseconds bound)
{
    auto changed = testing::changed_picture(m_area, m_picture, bound);
    if (changed.empty())
        return false;
    m_picture = std::move(changed);
    return true;
}

bool ScreenWatch::press(std::string const& arguments, std::chrono::milliseconds bound)
{
    mark();
    xdotool(arguments);
    return change(bound);
}

bool ScreenWatch::write(std::string const& name) const
{
    auto const folder = fs::path(orvane::testing::binary_dir()) / "test-output";
    fs::create_directories(folder);
    return testing::write_png(m_picture, folder / (name + ".png"));
}

void Shots::take(std::string const& name) { keep(name, screen.settle()); }

void Shots::take_change(std::string const& name) { keep(name, screen.change()); }

void Shots::keep(std::string const& name, bool still)
{
    if (!still)
        failures.push_back(name + ": the window never showed a painted, still page");
    else if (!screen.write(name))
        failures.push_back(name + ": no screenshot");
}

std::string Shots::report() const
{
    std::string all;
    for (auto const& failure : failures)
        all += failure + "\n";
    return all;
}

}
