// The installed form: the package the build makes holds the programs, the
// desktop entry, icons, metadata, licence, notices, changelog and manual
// page, names the libraries and data it needs, passes lintian, and the
// program unpacked from it starts and shows its main window.

#include "app/process_support.h"
#include "capture/x_server.h"
#include "needs.h"
#include "paths.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvane::app {
namespace {

    namespace fs = std::filesystem;
    using namespace std::chrono_literals;

    TEST(InstalledPackage, UnpackedItHoldsItsFilesNamesItsLibrariesAndStarts)
    {
        ASSERT_TRUE(testing::tool_available("cpack"));
        ASSERT_TRUE(testing::tool_available("dpkg-deb"));
        ASSERT_TRUE(testing::own_display());
        testing::ScratchFolder scratch;
        auto made = command_output(fmt::format("cd '{}' && cpack -G DEB --config '{}/CPackConfig.cmake' -B '{}' 2>&1",
            scratch.path().string(), orvane::testing::binary_dir(), scratch.path().string()));
        fs::path package;
        for (const auto& entry : fs::directory_iterator(scratch.path()))
            if (entry.path().extension() == ".deb")
                package = entry.path();
        ASSERT_FALSE(package.empty()) << made;

        auto fields = command_output(fmt::format("dpkg-deb -f '{}' Package Version Depends", package.string()));
        EXPECT_NE(fields.find("Package: orvane"), std::string::npos) << fields;
        EXPECT_NE(fields.find("Version: " ORVANE_VERSION), std::string::npos) << fields;
        // The linked libraries, and the recogniser with its models, which are opened at run time.
        for (auto library : { "libwebkit2gtk-4.1-0", "libgtk-3-0", "libavcodec59", "libcurl4", "libtesseract5",
                 "tesseract-ocr-eng", "tesseract-ocr-jpn" })
            EXPECT_NE(fields.find(library), std::string::npos) << library << " missing in " << fields;
        auto recommends = command_output(fmt::format("dpkg-deb -f '{}' Recommends", package.string()));
        for (auto reached : { "gnome-keyring", "gstreamer1.0-libav", "syncthing" })
            EXPECT_NE(recommends.find(reached), std::string::npos) << reached << " missing in " << recommends;
        ASSERT_TRUE(testing::tool_available("lintian"));
        auto lint = command_output(fmt::format("lintian --fail-on error,warning '{}' 2>/dev/null; echo rc=$?", package.string()));
        EXPECT_EQ(lint.find("E: "), std::string::npos) << lint;
        EXPECT_EQ(lint.find("W: "), std::string::npos) << lint;
        EXPECT_NE(lint.find("rc=0"), std::string::npos) << lint;

        auto root = scratch.path() / "root";
        ASSERT_EQ(std::system(fmt::format("dpkg -x '{}' '{}'", package.string(), root.string()).c_str()), 0);
        for (auto file : { "usr/bin/orvane", "usr/lib/orvane/orvane_element_lookups", "usr/lib/orvane/orvane_recognition",
                 "usr/lib/orvane/web-extensions/liborvane_frozen_pixels.so", "usr/share/applications/orvane.desktop",
                 "usr/share/metainfo/com.quenlow.orvane.metainfo.xml", "usr/share/icons/hicolor/128x128/apps/orvane.png",
                 "usr/share/doc/orvane/copyright", "usr/share/doc/orvane/changelog.gz", "usr/share/doc/orvane/README.md",
                 "usr/share/man/man1/orvane.1.gz" })
            EXPECT_TRUE(fs::exists(root / file)) << file;
        // The notices the settings open, with the libraries' own and the pages'.
        auto notices = file_text(root / "usr/share/orvane/THIRD-PARTY-NOTICES.txt");
        for (auto part : { "libwebkit2gtk-4.1-0 ", "libtesseract5 ", "react-dom " })
            EXPECT_NE(notices.find(part), std::string::npos) << part << " missing in the notices";
        auto metainfo = file_text(root / "usr/share/metainfo/com.quenlow.orvane.metainfo.xml");
        EXPECT_NE(metainfo.find("<release version=\"" ORVANE_VERSION "\"/>"), std::string::npos);

        Home home;
        Started app(home, {}, {}, root / "usr/bin/orvane");
        EXPECT_TRUE(wait_until([&] { return !window_of(app.pid(), "Orvane").empty(); }, 30s))
            << "the unpacked program showed no main window; its errors:\n"
            << app.error_output();
        // An installed copy's first run turns start with the desktop on, for itself.
        auto entry = file_text(home.path() / "config/autostart/Orvane.desktop");
        EXPECT_NE(entry.find(fmt::format("Exec=\"{}\" --autostart", (root / "usr/bin/orvane").string())), std::string::npos)
            << entry;
        // Once the package is removed the desktop skips the entry rather than
        // starting a missing program.
        EXPECT_NE(entry.find(fmt::format("\nTryExec={}\n", (root / "usr/bin/orvane").string())), std::string::npos)
            << entry;
        // The manual page names the folders the program really uses and the
        // files the desktop entry hands over.
        auto manual = command_output(fmt::format("gzip -dc '{}'", (root / "usr/share/man/man1/orvane.1.gz").string()));
        for (auto part : { "~/.local/share/com.quenlow.orvane/settings.json", "~/.config/com.quenlow.orvane/main-window.json",
                 "FILE", "%F", "\\-\\-help" })
            EXPECT_NE(manual.find(part), std::string::npos) << part << " missing in the manual page";
    }

}
}
