#include "platform/clipboard_seq.h"

#include "needs.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace orvane::platform;

namespace {

// Takes the clipboard with xclip, which serves it until it is killed.
pid_t take_clipboard(const char* text)
{
    int in[2];
    if (pipe(in) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        close(in[0]);
        close(in[1]);
        execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-i", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    [[maybe_unused]] auto written = write(in[1], text, strlen(text));
    close(in[1]);
    return child;
}

bool changes_from(const ClipboardSequence& sequence, std::uint32_t before)
{
    for (int i = 0; i < 300; ++i) {
        if (sequence.current() != before)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ClipboardSequence, ChangesWhenAnotherProgramTakesTheClipboard)
{
    ASSERT_TRUE(orvane::testing::display_available());
    ASSERT_TRUE(orvane::testing::tool_available("xclip"));
    auto sequence = make_linux_clipboard_sequence();
    const std::uint32_t start = sequence->current();
    EXPECT_NE(start, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sequence->current(), start);

    pid_t owner = take_clipboard("first");
    ASSERT_GT(owner, 0);
    EXPECT_TRUE(changes_from(*sequence, start));
    const std::uint32_t after = sequence->current();
    kill(owner, SIGTERM);
    waitpid(owner, nullptr, 0);
    EXPECT_TRUE(changes_from(*sequence, after));
}

TEST(ClipboardSequence, AnswersZeroWithoutADisplay)
{
    const char* display = std::getenv("DISPLAY");
    std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    auto sequence = make_linux_clipboard_sequence();
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(sequence->current(), 0u);
}

}
