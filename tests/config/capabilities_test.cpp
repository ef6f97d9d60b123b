#include "config/capabilities.h"
#include "paths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

using namespace orvane::config;

namespace {

std::string crlf(std::initializer_list<std::string_view> lines)
{
    std::string text;
    for (std::string_view line : lines) {
        if (!text.empty())
            text += "\r\n";
        text += line;
    }
    return text;
}

const std::string expected_default = crlf({
    "{",
    R"(  "$schema": "../gen/schemas/desktop-schema.json",)",
    R"(  "identifier": "default",)",
    R"(  "description": "Capability for the main window",)",
    R"(  "windows": [)",
    R"(    "main",)",
    R"(    "overlay",)",
    R"(    "flash",)",
    R"(    "countdown",)",
    R"(    "dock",)",
    R"(    "pin_*",)",
    R"(    "scrollstatus",)",
    R"(    "shot-toast",)",
    R"(    "clip-popup",)",
    R"(    "edge",)",
    R"(    "video-hud",)",
    R"(    "docgen-print",)",
    R"(    "video-editor")",
    R"(  ],)",
    R"(  "permissions": [)",
    R"(    "core:default",)",
    R"(    "opener:default",)",
    R"(    "dialog:default",)",
    R"(    "dialog:allow-confirm",)",
    R"(    "drag:default",)",
    R"(    "autostart:default",)",
    R"(    "notification:default",)",
    R"(    "updater:default",)",
    R"(    "process:allow-restart",)",
    R"(    "core:window:allow-minimize",)",
    R"(    "core:window:allow-toggle-maximize",)",
    R"(    "core:window:allow-close",)",
    R"(    "core:window:allow-start-dragging",)",
    R"(    "core:window:allow-is-maximized")",
    R"(  ])",
    "}",
});

const std::string expected_desktop = crlf({
    "{",
    R"(  "identifier": "desktop-capability",)",
    R"(  "platforms": [)",
    R"(    "macOS",)",
    R"(    "windows",)",
    R"(    "linux")",
    R"(  ],)",
    R"(  "windows": [)",
    R"(    "main",)",
    R"(    "overlay",)",
    R"(    "flash")",
    R"(  ],)",
    R"(  "permissions": [)",
    R"(    "global-shortcut:default")",
    R"(  ])",
    "}",
});

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The fixtures folder lies at tests/fixtures of the source tree.
std::string source_dir()
{
    std::string fixtures = orvane::testing::fixtures_dir();
    return fixtures.substr(0, fixtures.rfind("/tests/fixtures"));
}

const PermissionTables& tables()
{
    static const PermissionTables resolved = [] {
        auto result = resolve_embedded_permissions();
        EXPECT_TRUE(result.has_value()) << result.error();
        return result.value_or(PermissionTables {});
    }();
    return resolved;
}

const std::vector<std::string> all_patterns { "main", "overlay", "flash", "countdown", "dock", "pin_*",
    "scrollstatus", "shot-toast", "clip-popup", "edge", "video-hud", "docgen-print", "video-editor" };

}

TEST(CapabilityDocuments, EmbeddedTextIsExactlyTheDocumentsInTheSourceTree)
{
    auto docs = capability_documents();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].file_name, "default.json");
    EXPECT_EQ(docs[0].text, expected_default);
    EXPECT_EQ(docs[0].text.size(), 816u);
    EXPECT_EQ(docs[1].file_name, "desktop.json");
    EXPECT_EQ(docs[1].text, expected_desktop);
    EXPECT_EQ(docs[1].text.size(), 230u);
    for (const CapabilityDocument& doc : docs)
        EXPECT_EQ(read_file(source_dir() + "/config/capabilities/" + std::string(doc.file_name)), doc.text);
}

TEST(PermissionTables, HoldTheResolvedGrantsOfTheDefaultCapability)
{
    const PermissionTables& t = tables();
    EXPECT_EQ(t.allowed.size(), 126u);
    EXPECT_TRUE(t.denied.empty());
    const CommandGrant grant { PageOrigin::application, all_patterns };
    for (const auto& [name, grants] : t.allowed) {
        bool twice = name == "plugin:window|is_maximized" || name == "plugin:dialog|message";
        EXPECT_EQ(grants.size(), twice ? 2u : 1u) << name;
        for (const CommandGrant& g : grants)
            EXPECT_EQ(g, grant) << name;
    }
    EXPECT_EQ(
        t.opener_url_patterns, (std::vector<std::string> { "mailto:*", "tel:*", "http://*", "https://*" }));

    // A sample per set: every core default, the window and process allows, and the other defaults.
    for (const char* name : { "plugin:app|shell_version", "plugin:event|emit_to", "plugin:image|rgba",
             "plugin:menu|set_icon", "plugin:path|is_absolute", "plugin:resources|close",
             "plugin:tray|set_show_menu_on_left_click", "plugin:webview|internal_toggle_devtools",
             "plugin:window|internal_toggle_maximize", "plugin:window|minimize", "plugin:window|close",
             "plugin:opener|reveal_item_in_dir", "plugin:dialog|open", "plugin:drag|start_drag",
             "plugin:autostart|is_enabled", "plugin:notification|permission_state",
             "plugin:updater|download_and_install", "plugin:process|restart" })
        EXPECT_TRUE(t.allowed.contains(name)) << name;
}

TEST(PermissionTables, ServiceCommandCheckGivesTheExactAnswer)
{
    struct Case {
        const char* command;
        const char* label;
        PageOrigin origin;
        bool allowed;
    };
    const Case cases[] {
        { "plugin:window|toggle_maximize", "main", PageOrigin::application, true },
        { "plugin:window|is_maximized", "main", PageOrigin::application, true },
        { "plugin:window|start_dragging", "main", PageOrigin::application, true },
        { "plugin:window|set_always_on_top", "main", PageOrigin::application, false },
        { "plugin:window|hide", "overlay", PageOrigin::application, false },
        { "plugin:window|start_dragging", "pin_42", PageOrigin::application, true },
        { "plugin:window|start_dragging", "pin_abc", PageOrigin::application, true },
        { "plugin:window|start_dragging", "pin", PageOrigin::application, false },
        { "plugin:event|listen", "pinned", PageOrigin::application, false },
        { "plugin:event|listen", "settings", PageOrigin::application, false },
        { "plugin:event|listen", "", PageOrigin::application, false },
        { "plugin:global-shortcut|register", "main", PageOrigin::application, false },
        { "plugin:process|restart", "video-editor", PageOrigin::application, true },
        { "plugin:process|exit", "main", PageOrigin::application, false },
        { "plugin:opener|open_url", "edge", PageOrigin::application, true },
        { "plugin:dialog|message", "docgen-print", PageOrigin::application, true },
        { "plugin:window|minimize", "main", PageOrigin::remote, false },
        { "plugin:window|minimize", "main", PageOrigin::none, false },
        { "plugin:Window|minimize", "main", PageOrigin::application, false },
        { "window|minimize", "main", PageOrigin::application, false },
    };
    for (const Case& c : cases) {
        auto result = check_service_command(tables(), c.command, c.label, c.origin);
        if (c.allowed) {
            EXPECT_TRUE(result.has_value()) << c.command << " from " << c.label << ": " << result.error();
        } else {
            ASSERT_FALSE(result.has_value()) << c.command << " from " << c.label;
            EXPECT_EQ(result.error(), std::string("Command ") + c.command + " not allowed by ACL");
        }
    }
}

TEST(PermissionTables, DenialsOverrideGrants)
{
    PermissionTables t = tables();
    t.denied["plugin:window|minimize"].push_back({ PageOrigin::application, { "pin_*" } });
    EXPECT_TRUE(check_service_command(t, "plugin:window|minimize", "main", PageOrigin::application));
    EXPECT_FALSE(check_service_command(t, "plugin:window|minimize", "pin_3", PageOrigin::application));
}

TEST(PermissionTables, OpenerScopeAllowsOnlyMailTelephoneAndWebUrls)
{
    for (const char* url : { "https://example.com/a?b=c", "http://127.0.0.1:8080/", "mailto:team@example.com",
             "tel:+81-3-0000-0000" })
        EXPECT_TRUE(check_opener_url(tables(), url)) << url;
    for (const char* url : { "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "https:/x",
             " https://example.com", "" }) {
        auto result = check_opener_url(tables(), url);
        ASSERT_FALSE(result) << url;
        EXPECT_EQ(result.error(), std::string("Not allowed to open url ") + url);
    }
}

TEST(PermissionTables, WindowPatternsMatchTheWholeLabel)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] {
        { "pin_*", "pin_1", true },
        { "pin_*", "pin_", true },
        { "pin_*", "pin", false },
        { "pin_*", "pinned", false },
        { "main", "main", true },
        { "main", "main2", false },
        { "main", "xmain", false },
        { "*", "", true },
        { "a*b*c", "aXbYbc", true },
        { "a*b*c", "aXbYbcd", false },
        { "**", "anything", true },
        { "", "", true },
        { "", "a", false },
        { "https://*", "https://", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(matches_pattern(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(PermissionTables, ResolutionFollowsPlatformsAndRefusesBadDocuments)
{
    // A document for other platforms adds nothing; one for ours does.
    std::string_view mac_only
        = R"({"identifier":"m","platforms":["macOS"],"windows":["x"],"permissions":["process:allow-exit"]})";
    std::string_view linux_too
        = R"({"identifier":"l","platforms":["linux"],"windows":["x"],"permissions":["process:allow-exit"]})";
    auto skipped = resolve_permissions(std::vector { mac_only }, "linux");
    ASSERT_TRUE(skipped);
    EXPECT_TRUE(skipped->allowed.empty());
    auto taken = resolve_permissions(std::vector { linux_too }, "linux");
    ASSERT_TRUE(taken);
    EXPECT_TRUE(check_service_command(*taken, "plugin:process|exit", "x", PageOrigin::application));

    // The dialog questions are granted as the message box.
    auto ask = resolve_permissions(
        std::vector<std::string_view> {
            R"({"identifier":"a","windows":["x"],"permissions":["dialog:allow-ask"]})" },
        "linux");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->allowed.size(), 1u);
    EXPECT_TRUE(ask->allowed.contains("plugin:dialog|message"));

    struct Bad {
        std::string_view text;
        const char* error;
    };
    const Bad bad[] {
        { "{", "capability document 1: not a JSON object" },
        { R"({"windows":["x"],"permissions":[]})", "capability document 1: missing \"identifier\"" },
        { R"({"identifier":"a","permissions":[]})", "capability document 1: missing \"windows\"" },
        { R"({"identifier":"a","windows":"x","permissions":[]})",
            "capability document 1: \"windows\" is not a list" },
        { R"({"identifier":"a","windows":["x"],"permissions":[1]})",
            "capability document 1: \"permissions\" holds a value that is not text" },
        { R"({"identifier":"a","windows":["x"],"permissions":["window:allow-minimize"]})",
            "capability document 1: unknown permission \"window:allow-minimize\"" },
        { R"({"identifier":"a","windows":["x"],"permissions":["core:window:allow-teleport"]})",
            "capability document 1: unknown permission \"core:window:allow-teleport\"" },
    };
    for (const Bad& b : bad) {
        auto result = resolve_permissions(std::vector { b.text }, "linux");
        ASSERT_FALSE(result) << b.text;
        EXPECT_EQ(result.error(), b.error);
    }
}

TEST(PermissionTables, EverySetOfEveryServiceIsKept)
{
    std::set<std::string> identifiers;
    for (const PermissionSet& set : permission_sets())
        EXPECT_TRUE(identifiers.insert(set.identifier).second) << "repeated " << set.identifier;
    // Sets no capability selects stay available, such as the process service's exit.
    for (const char* id :
        { "core:window:allow-set-always-on-top", "process:allow-exit", "global-shortcut:default",
            "global-shortcut:allow-register", "opener:allow-open-path", "dialog:allow-ask" })
        EXPECT_TRUE(identifiers.contains(id)) << id;
}

TEST(SystemCommands, OnlyTheMainWindowAnswersTheQuitHandshake)
{
    for (const char* command : { "quit_request_answer", "quit_after_confirm" }) {
        EXPECT_TRUE(accepts_system_command(command, "main"));
        for (const char* label : { "overlay", "pin_1", "clip-popup", "mainx", "" })
            EXPECT_FALSE(accepts_system_command(command, label)) << command << " from " << label;
    }
    for (const char* label : { "main", "overlay", "pin_1", "anything" })
        EXPECT_TRUE(accepts_system_command("log_frontend_error", label));
}

TEST(SystemCommands, ThePrintWindowGetsNoBridge)
{
    EXPECT_FALSE(window_gets_bridge("docgen-print"));
    for (const char* label : { "main", "overlay", "pin_7", "video-editor", "docgen" })
        EXPECT_TRUE(window_gets_bridge(label)) << label;
}
