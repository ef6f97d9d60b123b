// A stand-in for the sync engine's program, for the cases the real one
// cannot be made to show: a crash, a stop that never comes, a refused key.
// It answers the two calls the start and stop make ("generate" and
// "serve"), notes what it was given in its home folder, and behaves as the
// words in "<home>/fake-mode" ask: "ignore-shutdown", "refuse-key",
// "no-listen".

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

std::string option(int argc, char** argv, const std::string& name)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind(name + "=", 0) == 0)
            return arg.substr(name.size() + 1);
    }
    return {};
}

// Carries one connection's bytes both ways until either side closes.
void relay(int client, int server)
{
    pollfd ends[2] = { { client, POLLIN, 0 }, { server, POLLIN, 0 } };
    char buffer[16384];
    while (::poll(ends, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            auto got = ::read(ends[i].fd, buffer, sizeof buffer);
            if (got <= 0 || ::write(ends[1 - i].fd, buffer, std::size_t(got)) != got) {
                ::close(client);
                ::close(server);
                return;
            }
        }
    }
}

// The real engine listens on a Unix socket; the HTTP library here only on
// TCP: each connection to `path` is carried to the loopback `port`.
void serve_socket(const std::string& path, int port)
{
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::unlink(path.c_str());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0)
        std::exit(3);
    for (;;) {
        int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in loopback {};
        loopback.sin_family = AF_INET;
        loopback.sin_port = htons(std::uint16_t(port));
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(server, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) != 0) {
            ::close(client);
            ::close(server);
            continue;
        }
        std::thread(relay, client, server).detach();
    }
}

std::string read_file(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string command = argv[1];
    std::string home = option(argc, argv, "--home");
    if (command == "generate") {
        std::ofstream(home + "/config.xml") << "<configuration version=\"36\">\n    <gui enabled=\"true\">\n"
                                              "        <apikey>its-own-key</apikey>\n    </gui>\n    <options>\n"
                                              "        <listenAddress>default</listenAddress>\n"
                                              "        <globalAnnounceEnabled>true</globalAnnounceEnabled>\n"
                                              "        <relaysEnabled>true</relaysEnabled>\n    </options>\n"
                                              "</configuration>\n";
        return 0;
    }
    if (command != "serve")
        return 2;
    std::string mode = read_file(home + "/fake-mode");
    {
        std::ofstream notes(home + "/fake-start.txt", std::ios::app);
        notes << "pid=" << ::getpid();
        for (int i = 1; i < argc; ++i)
            notes << " " << argv[i];
        for (const char* name : { "STMONITORED", "STNOUPGRADE", "STNODEFAULTFOLDER" })
            notes << " " << name << "=" << (std::getenv(name) ? std::getenv(name) : "");
        notes << "\n";
    }
    if (mode.find("no-listen") != std::string::npos) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::string address = option(argc, argv, "--gui-address");
    std::string socket_path = address.starts_with("unix://") ? address.substr(7) : std::string();
    int port = socket_path.empty() ? std::atoi(address.substr(address.rfind(':') + 1).c_str()) : 0;
    const char* key_env = std::getenv("STGUIAPIKEY");
    std::string key = key_env ? key_env : "";
    if (mode.find("refuse-key") != std::string::npos)
        key = "another-key";

    httplib::Server server;
    auto allowed = [&](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("X-API-Key") == key)
            return true;
        response.status = 403;
        response.set_content("CSRF Error\n", "text/plain");
        return false;
    };
    server.Get("/rest/system/status", [&](const httplib::Request& request, httplib::Response& response) {
        if (allowed(request, response))
            response.set_content(R"({"myID":"FAKEID1-AAAAAAA-BBBBBBB-CCCCCCC-DDDDDDD-EEEEEEE-FFFFFFF-GGGGGGG"})", "application/json");
    });
    server.Get("/rest/system/version", [&](const httplib::Request& request, httplib::Response& response) {
        if (allowed(request, response))
            response.set_content(R"({"version":"v0.0.0-fake"})", "application/json");
    });
    server.Post("/rest/system/shutdown", [&](const httplib::Request& request, httplib::Response& response) {
        if (!allowed(request, response))
            return;
        response.set_content(R"({"ok": "shutting down"})", "application/json");
        if (mode.find("ignore-shutdown") == std::string::npos)
            std::thread([&server] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                server.stop();
            }).detach();
    });
    // Every other call is noted and answered as done.
    auto noted = [&](const httplib::Request& request, httplib::Response& response) {
        if (!allowed(request, response))
            return;
        std::ofstream(home + "/fake-requests.txt", std::ios::app) << request.method << " " << request.target << "\n";
        response.set_content("{}", "application/json");
    };
    server.Post(".*", noted);
    server.Get(".*", noted);
    if (socket_path.empty()) {
        server.listen("127.0.0.1", port);
        return 0;
    }
    port = server.bind_to_any_port("127.0.0.1");
    std::thread(serve_socket, socket_path, port).detach();
    server.listen_after_bind();
    return 0;
}
