#include "app/module_bodies_support.h"
#include "pixels/still_encoders.h"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include <unistd.h>

namespace orvane::app {
namespace {

    using testing::BodiesOf;
    using testing::ModuleCalls;

    namespace fs = std::filesystem;

    using testing::quoted;

    std::string png_bytes(std::uint32_t width, std::uint32_t height)
    {
        auto image = pixels::RgbaImage::blank(width, height);
        std::fill(image.pixels.begin(), image.pixels.end(), std::uint8_t(200));
        auto encoded = pixels::encode_png(image);
        return std::string(encoded->begin(), encoded->end());
    }

    // Every file and folder below `folder`, relative to it.
    std::vector<std::string> tree(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            names.push_back(entry.path().lexically_relative(folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const std::string batch_opts_json = R"({"resize_enabled":false,"resize_mode":"longEdge","long_edge":8,"percent":100,)"
                                        R"("width":1,"height":1,"keep_aspect":true,"rotate":0,"format":"keep","jpeg_quality":90)";
    const std::string combine_opts_json = R"({"direction":"vertical","size_match":"original","bg":"#ffffff","bg_opacity":100})";

    // A page names files and folders outside the library: every command that
    // reads, describes, takes in or writes to them refuses with the library's
    // text and leaves the disk as it was, unless the user handed them over
    // (a drop's or a dialog's token); a token covers only its own paths.
    TEST(LibraryBodies, PathsOutsideTheLibraryNeedTheUsersHandOver)
    {
        ModuleCalls calls(BodiesOf::library_and_image);
        const auto home = calls.home.home();
        const auto key = calls.write(home / ".ssh" / "id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----");
        const auto shot = calls.write(home / "Desktop" / "shot.png", png_bytes(4, 2));
        const auto inside = calls.write(calls.save_dir() / "in.png", png_bytes(2, 2));
        const auto chosen = home / "chosen";
        fs::create_directories(chosen);
        const auto other_token = calls.hand_over({ home / "Desktop" / "other.png" });
        const auto outside = [](const fs::path& path) { return "The file is outside the library: " + path.string(); };
        const auto with_tokens = [](const std::vector<std::string>& tokens) {
            return nlohmann::json(tokens).dump();
        };
        const auto users = [&] { return std::vector { tree(home / ".ssh"), tree(home / "Desktop"), tree(chosen) }; };
        const auto before = users();

        struct Case {
            const char* command;
            std::string args;
            std::string refusal;
        };
        const Case hostile[] = {
            { "import_paths", R"({"paths":[)" + quoted(key) + "]}", outside(key) },
            { "import_paths", R"({"paths":[)" + quoted(key) + R"(],"tokens":)" + with_tokens({ other_token }) + "}", outside(key) },
            { "import_paths", R"({"paths":[)" + quoted(key) + R"(],"tokens":["", "0000"]})", outside(key) },
            { "get_thumbnail", R"({"path":)" + quoted(shot) + "}", outside(shot) },
            { "get_thumbnail", R"({"path":"Captures/in.png"})", outside("Captures/in.png") },
            { "capture_entry", R"({"path":)" + quoted(shot) + "}", outside(shot) },
            { "stat_files", R"({"paths":[)" + quoted(inside) + "," + quoted(key) + "]}", outside(key) },
            { "drag_icon_file", R"({"path":)" + quoted(shot) + "}", outside(shot) },
            { "batch_preview", R"({"path":)" + quoted(shot) + R"(,"opts":)" + batch_opts_json + R"(,"dest_dir":""}})", outside(shot) },
            { "batch_process", R"({"paths":[)" + quoted(shot) + R"(],"opts":)" + batch_opts_json + R"(,"dest_dir":""}})", outside(shot) },
            { "batch_process", R"({"paths":[)" + quoted(inside) + R"(],"opts":)" + batch_opts_json + R"(,"dest_dir":)" + quoted(chosen) + "}}",
                outside(chosen) },
            { "batch_process", R"({"paths":[)" + quoted(inside) + R"(],"opts":)" + batch_opts_json + R"(,"dest_dir":"../../../../outside/w"}})",
                outside("../../../../outside/w") },
            { "combine_preview", R"({"paths":[)" + quoted(inside) + "," + quoted(shot) + R"(],"opts":)" + combine_opts_json + R"(,"previewMax":0})",
                outside(shot) },
            { "combine_save", R"({"paths":[)" + quoted(inside) + "," + quoted(inside) + R"(],"opts":)" + combine_opts_json
                    + R"(,"destDir":)" + quoted(chosen) + R"(,"format":"png","jpegQuality":90})",
                outside(chosen) },
            { "move_captures", R"({"paths":[)" + quoted(inside) + R"(],"dest":)" + quoted(chosen) + "}", outside(chosen) },
            { "workspace_board_save", R"({"paths":[)" + quoted(key) + "]}", outside(key) },
            { "workspace_stash_files", R"({"paths":[)" + quoted(key) + "]}", outside(key) },
        };
        for (const auto& c : hostile)
            EXPECT_EQ(calls.harness->error(c.command, c.args), c.refusal) << c.command << " " << c.args;
        EXPECT_EQ(users(), before);
        EXPECT_FALSE(fs::exists(fs::current_path() / "../../../../outside")); // nothing against the working folder
        EXPECT_EQ(tree(calls.save_dir()), std::vector<std::string> { "in.png" });
        // What the board refused stays unreadable.
        EXPECT_EQ(calls.harness->error("get_full_image", R"({"path":)" + quoted(key) + "}"), outside(key));

        // Handed over, the same paths serve: a drop of the picture, a dialog's folder.
        const auto dropped = calls.hand_over({ shot });
        const auto folder = calls.hand_over({ chosen });
        const auto both = with_tokens({ dropped, folder });
        EXPECT_TRUE(nlohmann::json::parse(calls.harness->call("get_thumbnail",
                        R"({"path":)" + quoted(shot) + R"(,"token":)" + quoted(dropped) + "}"))
                        .get<std::string>()
                        .starts_with("data:image/"));
        auto entry = nlohmann::json::parse(
            calls.harness->call("capture_entry", R"({"path":)" + quoted(shot) + R"(,"token":)" + quoted(dropped) + "}"));
        EXPECT_EQ(entry["width"], 4);
        EXPECT_EQ(calls.harness->call("stat_files", R"({"paths":[)" + quoted(shot) + R"(],"tokens":)" + both + "}").size() > 2, true);
        auto batch = nlohmann::json::parse(calls.harness->call("batch_process",
            R"({"paths":[)" + quoted(shot) + R"(],"opts":)" + batch_opts_json + R"(,"dest_dir":)" + quoted(chosen) + R"(},"tokens":)" + both + "}"));
        EXPECT_EQ(batch["ok"], 1);
        EXPECT_TRUE(fs::exists(chosen / "shot.png"));
        auto combined = nlohmann::json::parse(calls.harness->call("combine_save",
            R"({"paths":[)" + quoted(inside) + "," + quoted(shot) + R"(],"opts":)" + combine_opts_json + R"(,"destDir":)" + quoted(chosen)
                + R"(,"format":"png","jpegQuality":90,"tokens":)" + both + "}"));
        EXPECT_EQ(fs::path(combined.get<std::string>()).parent_path(), chosen);
        // A dialog's folder admits what lies in it, not what lies beside it.
        EXPECT_EQ(calls.harness->error("get_thumbnail", R"({"path":)" + quoted(key) + R"(,"token":)" + quoted(folder) + "}"),
            outside(key));
        // An import keeps its rule for what was dropped: on one disk, a move.
        auto imported = nlohmann::json::parse(calls.harness->call("import_paths",
            R"({"paths":[)" + quoted(shot) + R"(],"tokens":)" + with_tokens({ dropped }) + "}"));
        EXPECT_EQ(imported["imported"], 1);
        EXPECT_FALSE(fs::exists(shot));
        EXPECT_TRUE(fs::exists(calls.save_dir() / "shot.png"));
    }


    // Two instances of a user draw the icon of a capture of the same name:
    // each draws into a folder of its own process. The start sweeps the folders of instances that were killed, and nothing
    // else of the temporary folder, nor what a link in it leads to.
    // The settings backup asks the library's checks: it reads a file of the
    // library without a hand-over, and writes only where a save dialog chose,
    // even inside the library.
    TEST(LibraryBodies, ASettingsBackupIsReadFromTheLibraryAndWrittenOnlyWhereADialogChose)
    {
        ModuleCalls calls(BodiesOf::settings_and_library);
        const auto in_library = calls.save_dir() / "settings backup.json";
        const auto chosen = calls.home.home() / "chosen.json";
        const auto refusal = std::string("The file can be saved only where the save dialog chose");
        const auto args = [](const fs::path& path, const std::string& token) {
            nlohmann::json out = { { "path", path.string() } };
            if (!token.empty())
                out["token"] = token;
            return out.dump();
        };

        EXPECT_EQ(calls.harness->error("export_settings", args(in_library, "")), refusal);
        EXPECT_EQ(
            calls.harness->error("export_settings", args(chosen, calls.hand_over({ chosen }))), refusal);
        EXPECT_EQ(calls.harness->call("export_settings",
                      args(in_library, calls.handed.grant_save_target(in_library.string()))),
            "null");
        const auto read = nlohmann::json::parse(calls.harness->call("import_settings", args(in_library, "")));
        EXPECT_EQ(read["language"], "en");
        EXPECT_EQ(calls.harness->error("import_settings", args(chosen, "")),
            "The file is outside the library: " + chosen.string());
    }

    TEST(LibraryBodies, DragIconsGoIntoAFolderOfTheProcessAndAStartSweepsThoseOfProcessesGone)
    {
        ModuleCalls calls(BodiesOf::library);
        const auto temporary = *calls.home.folders().temporary();
        const auto shot = calls.write(calls.save_dir() / "shot 1.png", png_bytes(40, 30));
        const auto ours = temporary / fmt::format("orvane_dragicons_{}", ::getpid());
        const auto icon = nlohmann::json::parse(calls.harness->call("drag_icon_file", R"({"path":)" + quoted(shot) + "}"))
                              .get<std::string>();
        EXPECT_EQ(fs::path(icon).parent_path(), ours);
        EXPECT_TRUE(fs::is_regular_file(icon));

        const auto outside = calls.home.home() / "Pictures";
        calls.write(outside / "precious.png", png_bytes(2, 2));
        const auto dead = temporary / "orvane_dragicons_2147483646";
        calls.write(dead / "orvane_dragicon_shot_1_png.png", png_bytes(2, 2));
        fs::create_directory_symlink(outside, dead / "link");
        const auto living = temporary / fmt::format("orvane_dragicons_{}", ::getppid());
        calls.write(living / "orvane_dragicon_shot_1_png.png", png_bytes(2, 2));
        fs::create_directory_symlink(outside, temporary / "orvane_dragicons_2147483645");
        calls.write(temporary / "orvane_dragicons_notes", "not a process");
        calls.run_startup_step("prune_workspace_cache");
        EXPECT_FALSE(fs::exists(dead));
        EXPECT_TRUE(fs::exists(living / "orvane_dragicon_shot_1_png.png"));
        EXPECT_TRUE(fs::is_symlink(temporary / "orvane_dragicons_2147483645"));
        EXPECT_TRUE(fs::exists(temporary / "orvane_dragicons_notes"));
        EXPECT_EQ(tree(outside), std::vector<std::string> { "precious.png" });
        EXPECT_TRUE(fs::is_regular_file(icon));
    }

    TEST(LibraryBodies, ListingAndEntriesAnswerTheirRecords)
    {
        ModuleCalls calls(BodiesOf::library);
        calls.write(calls.save_dir() / "a.mp4", "xyz");
        auto listed = nlohmann::ordered_json::parse(calls.harness->call("list_captures", "{}"));
        ASSERT_EQ(listed.size(), 1u);
        std::vector<std::string> keys;
        for (const auto& item : listed[0].items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string> { "path", "file_name", "size_bytes", "modified_unix_ms",
                            "created_unix_ms", "width", "height" }));
        EXPECT_EQ(listed[0]["size_bytes"], 3);
        EXPECT_EQ(calls.harness->call("capture_entry", R"({"path":)" + quoted(calls.save_dir() / "gone.png") + "}"), "null");
        EXPECT_EQ(calls.harness->call("list_library_subfolders"), "[]");
    }

    // The refusal names the path the page sent, byte for byte, however often
    // it is asked: a text built from memory the body does not own shows up
    // as stray bytes or a crash after a few calls.
    TEST(LibraryBodies, ClipboardCopiesRefuseOutsidePathsWithTheirOwnText)
    {
        ModuleCalls calls(BodiesOf::library);
        auto outside = calls.home.home() / "a folder name long enough to leave the small-string buffer" / "private.png";
        calls.write(outside, "secret");
        auto expected = "The file is outside the library: " + outside.string();
        struct Case {
            const char* command;
            std::string args;
        };
        const Case cases[] = {
            { "copy_capture_to_clipboard", R"({"path":)" + quoted(outside) + "}" },
            { "copy_files_to_clipboard", R"({"paths":[)" + quoted(outside) + "]}" },
        };
        for (const auto& c : cases)
            for (int round = 0; round < 200; ++round)
                ASSERT_EQ(calls.harness->error(c.command, c.args), expected) << c.command << ", round " << round;
    }

    // A picture dropped on the workspace board stays reachable through the
    // board, also under the name a rename gave it; nothing else joins it.
    TEST(LibraryBodies, TheBoardHoldsWhatWasHandedOverAndFollowsItsRenames)
    {
        ModuleCalls calls(BodiesOf::library);
        const auto dropped = calls.write(calls.home.home() / "Desktop" / "board.png", png_bytes(2, 2));
        const auto token = calls.hand_over({ dropped });
        const auto board = [&](const std::vector<fs::path>& paths, const std::string& tokens) {
            nlohmann::json args = { { "paths", nlohmann::json::array() } };
            for (const auto& path : paths)
                args["paths"].push_back(path.string());
            if (!tokens.empty())
                args["tokens"] = { tokens };
            return args.dump();
        };
        EXPECT_EQ(calls.harness->call("workspace_board_save", board({ dropped }, token)), "null");
        // Once on the board, the page may name it without the token.
        EXPECT_EQ(calls.harness->call("workspace_board_save", board({ dropped }, "")), "null");
        EXPECT_TRUE(calls.harness->call("get_thumbnail", R"({"path":)" + quoted(dropped) + "}").starts_with(R"("data:image/)"));

        auto renamed = nlohmann::json::parse(calls.harness->call(
            "rename_files_inplace", R"({"items":[[)" + quoted(dropped) + R"(,"kept.png"]]})"));
        ASSERT_EQ(renamed["renamed"], 1) << renamed;
        const auto kept = dropped.parent_path() / "kept.png";
        EXPECT_EQ(calls.harness->call("workspace_board_load"), nlohmann::json { kept.string() }.dump());
        EXPECT_EQ(calls.harness->call("workspace_board_save", board({ kept }, "")), "null");
        EXPECT_EQ(calls.harness->call("workspace_stash_files", board({ kept }, "")), "null");
        // A neighbour of a board file is no board file.
        const auto beside = calls.write(dropped.parent_path() / "beside.png", png_bytes(2, 2));
        EXPECT_EQ(calls.harness->error("workspace_board_save", board({ kept, beside }, token)),
            "The file is outside the library: " + beside.string());
    }

    TEST(LibraryBodies, PagePathsOutsideTheLibraryAreRefused)
    {
        ModuleCalls calls(BodiesOf::library);
        auto outside = calls.home.home() / "private.png";
        calls.write(outside, "secret");
        EXPECT_EQ(calls.harness->error("get_full_image", R"({"path":)" + quoted(outside) + "}"),
            "The file is outside the library: " + outside.string());
        auto inside = calls.save_dir() / "ok.png";
        calls.write(inside, "png");
        EXPECT_EQ(calls.harness->call("get_full_image", R"({"path":)" + quoted(inside) + "}"), R"("data:image/png;base64,cG5n")");
        auto renamed = nlohmann::json::parse(calls.harness->call(
            "rename_files", R"({"items":[[)" + quoted(inside) + R"(,"new.png"]]})"));
        EXPECT_EQ(renamed["renamed"], 1);
        EXPECT_TRUE(std::filesystem::exists(calls.save_dir() / "new.png"));
        EXPECT_EQ(calls.harness->call("has_rename_undo"), "true");
        EXPECT_EQ(calls.harness->error("rename_files", R"({"items":[{"from":)" + quoted(calls.save_dir() / "new.png") + R"(,"to":"../up.png"}]})"),
            "Contains characters that cannot be used: ../up.png");
        auto calls_made = calls.effects.calls();
        EXPECT_NE(std::find(calls_made.begin(), calls_made.end(), "emit library-changed 2"), calls_made.end());
        EXPECT_EQ(calls.harness->call("get_library_rev"), "2");
    }

}
}
