#include "platform/linux/recognition_frames.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace orvane::platform::recognition_frames {
namespace {

    struct SocketPair {
        int ends[2] = { -1, -1 };
        SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
        ~SocketPair()
        {
            for (int end : ends)
                if (end >= 0)
                    ::close(end);
        }
        void close_writer()
        {
            ::close(ends[0]);
            ends[0] = -1;
        }
    };

    std::string bytes(std::initializer_list<int> values)
    {
        std::string out;
        for (int value : values)
            out.push_back(char(value));
        return out;
    }

    // What a reader makes of the bytes a peer wrote before it closed: a
    // frame, or that the peer is gone, or that it spoke no frame; a length
    // past the limit is refused before anything that large is taken.
    TEST(RecognitionFrames, RepliesAreReadWholeOrRefused)
    {
        struct Case {
            std::string name, written;
            std::expected<Reply, Failure> read;
        };
        const Case cases[] = {
            { "text", bytes({ 1, 5, 0, 0, 0 }) + "Hello", Reply { true, "Hello" } },
            { "error", bytes({ 0, 4, 0, 0, 0 }) + "gone", Reply { false, "gone" } },
            { "empty text", bytes({ 1, 0, 0, 0, 0 }), Reply { true, "" } },
            { "cut short", bytes({ 1, 9, 0, 0, 0 }) + "Hel", std::unexpected(Failure::peer_gone) },
            { "nothing", "", std::unexpected(Failure::peer_gone) },
            { "unknown kind", bytes({ 2, 1, 0, 0, 0 }) + "x", std::unexpected(Failure::malformed) },
            { "too long", bytes({ 1, 0, 0, 0, 0x40 }), std::unexpected(Failure::malformed) },
        };
        for (const auto& c : cases) {
            SocketPair pair;
            ASSERT_EQ(::write(pair.ends[0], c.written.data(), c.written.size()), ssize_t(c.written.size()));
            pair.close_writer();
            auto read = read_reply(pair.ends[1], {});
            ASSERT_EQ(read.has_value(), c.read.has_value()) << c.name;
            if (read) {
                EXPECT_EQ(read->ok, c.read->ok) << c.name;
                EXPECT_EQ(read->text, c.read->text) << c.name;
            } else {
                EXPECT_EQ(read.error(), c.read.error()) << c.name;
            }
        }
    }

    // An image larger than the socket holds goes through whole while the
    // other end reads; a reader whose peer stays silent gives up when told.
    TEST(RecognitionFrames, ARequestLargerThanTheSocketArrivesWholeAndASilentPeerIsLeftWhenStopped)
    {
        SocketPair pair;
        std::vector<std::uint8_t> image(3 << 20);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = std::uint8_t(i * 7);
        std::expected<std::vector<std::uint8_t>, Failure> got;
        std::thread reader([&] { got = read_request(pair.ends[1], {}); });
        EXPECT_TRUE(send_request(pair.ends[0], image, {}));
        reader.join();
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, image);

        int asked = 0;
        auto silent = read_reply(pair.ends[1], [&] { return ++asked > 3; });
        ASSERT_FALSE(silent);
        EXPECT_EQ(silent.error(), Failure::stopped);
    }

}
}
