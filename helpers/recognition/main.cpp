// The recognition helper: reads the text of the library's saved captures in
// worker processes that share one loading of the models.
//
//   orvane_recognition <control socket descriptor>
//
// Loads the Japanese and English models once (together, and each alone, as
// the reading of a mixed line needs them), then for each
// socket the program sends on the control socket (SCM_RIGHTS,
// platform/linux/recognition_workers.cpp) forks a worker that reads the one image that
// socket brings, answers it with its text (platform/linux/
// recognition_frames.h) and ends. The workers' copies of the models are the
// helper's pages, shared until written, so a worker adds only the memory of
// the image it reads, and all of it goes when it ends: the engine keeps
// buffers as large as the longest line it has read (10-25 MB after a dense
// screen), which a worker kept for a next image would hold meanwhile. When
// the control socket closes (the program rests, ends or was killed), the
// helper ends its process group, itself and every worker; a worker also
// dies with the helper.

#include "decode/face.h"
#include "ocr/engine.h"
#include "platform/linux/recognition_frames.h"
#include "platform/process_memory.h"
#include "platform/text_recognizer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace frames = orvane::platform::recognition_frames;

// malloc's own starting threshold: blocks from this size on are mappings of
// their own.
constexpr int large_block_bytes = 128 * 1024;

// Reads the one image `socket` brings and answers it; a read the program
// gave up on (its end closed) stops at the next word.
void serve(const orvane::ocr::OcrEngine& engine, int socket)
{
    auto program_left = [socket] {
        pollfd entry { socket, POLLRDHUP, 0 };
        return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    };
    auto image = frames::read_request(socket, {});
    if (!image)
        return;
    // The encoded bytes go once decoded: a photograph's are megabytes,
    // which the worker would otherwise hold through its whole reading.
    auto decoded = orvane::decode::decode_image_bytes(*image);
    std::vector<std::uint8_t>().swap(*image);
    auto text = decoded ? engine.recognize_decoded(std::move(*decoded), false, program_left)
                        : std::expected<std::string, std::string>(std::unexpected(std::move(decoded.error())));
    frames::send_reply(socket, { text.has_value(), text ? std::move(*text) : std::move(text.error()) }, {});
}

}

int main(int argc, char** argv)
{
    int control = -1;
    if (argc != 2 || (control = std::atoi(argv[1])) < 3) {
        std::fprintf(stderr, "usage: %s <control socket descriptor>\n", argv[0]);
        return 2;
    }
    // Each worker that ends is waited for at once, so its processor time
    // counts to this process's children, as a reader of the program's
    // time expects.
    struct sigaction reap {};
    reap.sa_handler = [](int) {
        const int saved = errno;
        while (::waitpid(-1, nullptr, WNOHANG) > 0) { }
        errno = saved;
    };
    reap.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&reap.sa_mask);
    ::sigaction(SIGCHLD, &reap, nullptr);
    auto recognizer = orvane::platform::make_linux_text_recognizer(orvane::platform::IdleModels::kept);
    orvane::ocr::OcrEngine engine(*recognizer);
    // Loaded here, once, for every worker, with each model alone, which
    // reads again what the two together got wrong; without models each
    // read fails with the engine's own text.
    if (auto passes = engine.passes(false); !passes.empty())
        if (auto loaded = recognizer->load_models(passes.front().tags); !loaded)
            std::fprintf(stderr, "[ocr] recognition helper: %s\n", loaded.error().c_str());
    malloc_trim(0);
    // The engine builds, beside each model, the tables of its older
    // character classifier, which the LSTM reading never fills: 12 MB of
    // zeros, in pages every worker would otherwise share as memory of its
    // own. Nothing else runs in this process yet.
    orvane::platform::give_back_zero_heap_pages();
    const pid_t helper = ::getpid();
    for (int socket; (socket = frames::receive_socket(control)) >= 0;) {
        const pid_t worker = ::fork();
        if (worker == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != helper)
                ::_exit(0);
            ::close(control);
            // The helper's loading of the models raised malloc's threshold
            // for taking large blocks from their own mappings: left so, a
            // worker's pictures and the engine's buffers grow the heap,
            // whose high-water mark it holds until it ends (17 MB on a
            // desktop capture where 8 are in use). A fixed threshold gives
            // each back as it is freed.
            ::mallopt(M_MMAP_THRESHOLD, large_block_bytes);
            serve(engine, socket);
            ::_exit(0);
        }
        if (worker < 0)
            std::fprintf(stderr, "[ocr] recognition helper: no worker: %s\n", std::strerror(errno));
        ::close(socket);
    }
    // The program is done with us: so is every worker still reading.
    if (::getpgrp() == helper)
        ::kill(0, SIGKILL);
    return 0;
}
