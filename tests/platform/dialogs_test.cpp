#include "platform/dialogs.h"

#include "needs.h"
#include "platform/fakes.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace orvane::platform {
namespace {

    // The dialogs are real GTK windows on the test's X display; a test finds
    // the one that opened and answers it as a user would.
    class DialogTest : public ::testing::Test {
    protected:
        void SetUp() override { ASSERT_TRUE(testing::gtk_available()); }

        static GtkWindow* open_dialog()
        {
            for (int i = 0; i < 200; ++i) {
                while (gtk_events_pending())
                    gtk_main_iteration();
                GList* windows = gtk_window_list_toplevels();
                GtkWindow* found = nullptr;
                for (GList* item = windows; item; item = item->next) {
                    if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                        found = GTK_WINDOW(item->data);
                }
                g_list_free(windows);
                if (found)
                    return found;
                g_usleep(10'000);
            }
            return nullptr;
        }

        static void settle()
        {
            while (gtk_events_pending())
                gtk_main_iteration();
        }

        std::unique_ptr<Dialogs> dialogs = make_linux_dialogs();
    };

    TEST_F(DialogTest, FileChooserAnswersTheChosenFileOrNothing)
    {
        testing::ScratchFolder folder;
        auto file = folder.path() / "shot.png";
        std::ofstream(file) << "x";

        std::optional<std::optional<std::vector<std::string>>> answer;
        dialogs->choose_files({ .choice = FileChoice::open_file,
                                  .title = "Import",
                                  .filters = { { "Images", { "png" } } },
                                  .default_path = folder.path().string() },
            [&](std::optional<std::vector<std::string>> paths) { answer = std::move(paths); });
        GtkWindow* dialog = open_dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(gtk_window_get_title(dialog), "Import");
        EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_OPEN);
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), file.c_str());
        settle();
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        settle();
        ASSERT_TRUE(answer);
        ASSERT_TRUE(*answer);
        EXPECT_EQ(**answer, std::vector<std::string> { file.string() });

        answer.reset();
        dialogs->choose_files({ .choice = FileChoice::save_file, .default_path = (folder.path() / "new.png").string() },
            [&](std::optional<std::vector<std::string>> paths) { answer = std::move(paths); });
        dialog = open_dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SAVE);
        char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
        EXPECT_STREQ(name, "new.png");
        g_free(name);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        settle();
        ASSERT_TRUE(answer);
        EXPECT_FALSE(*answer);
    }

    TEST_F(DialogTest, MessageButtonsAnswerTheirIndex)
    {
        std::vector<std::optional<std::size_t>> answers;
        auto show = [&] {
            dialogs->show_message({ .title = "Delete", .message = "Delete 3 files?", .kind = MessageKind::warning,
                                      .buttons = { "Delete", "Keep" } },
                [&](std::optional<std::size_t> pressed) { answers.push_back(pressed); });
            return open_dialog();
        };
        GtkWindow* dialog = show();
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(gtk_window_get_title(dialog), "Delete");
        // The affirmative button is the rightmost one and the default.
        GtkWidget* affirmative = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 0);
        GtkWidget* other = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 1);
        ASSERT_TRUE(affirmative && other);
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(affirmative)), "Delete");
        settle();
        GtkAllocation right {}, left {};
        gtk_widget_get_allocation(affirmative, &right);
        gtk_widget_get_allocation(other, &left);
        EXPECT_GT(right.x, left.x);
        gtk_button_clicked(GTK_BUTTON(other));
        settle();

        dialog = show();
        ASSERT_NE(dialog, nullptr);
        gtk_window_close(dialog); // closed from its frame: no button
        settle();
        EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>> { 1, std::nullopt }));
    }

}
}
