#include "platform/balancer/registration.hpp"

#include "support/haproxy.hpp"
#include "support/http_client.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace {

using platform::BalancerError;
using platform::BalancerRegistration;
using testing_support::Haproxy;

// A plain TCP server on a free loopback port, run by a thread of its own. The handler
// sees what a connection has sent and not yet consumed; it takes one request off the
// front and answers it, or answers nothing to wait for more.
class LoopbackServer {
public:
    // With `close` set, the connection ends once the bytes are sent. The web page leaves it open,
    // the scripted balancer closes it after each answer.
    struct Reply {
        std::string bytes;
        bool close = false;
    };
    using Handler = std::function<std::optional<Reply>(std::string& received)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0 here, which lets the kernel pick a free one; getsockname then writes
        // the chosen port into the same struct.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Each call needs the one before it, and the first failure skips the rest. The socket
        // listens before the constructor returns, so a client can connect at once, even if the
        // thread has not yet reached its loop.
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe(wake_) != 0)
            throw std::runtime_error("could not open a loopback listener");
        port_ = ntohs(address.sin_port);
        // Started last, because the thread uses the listener and the pipe from its first round on.
        thread_ = std::thread([this] { run(); });
    }

    ~LoopbackServer()
    {
        // The thread waits in poll without a timeout, so a byte in the pipe is what gets it out.
        // Descriptors are closed only after the join; otherwise the loop might poll a number that
        // is closed or already belongs to something else.
        char stop = 0;
        ssize_t ignored = ::write(wake_[1], &stop, 1);
        (void)ignored;
        thread_.join();
        for (int fd : {listener_, wake_[0], wake_[1]})
            ::close(fd);
    }

    std::uint16_t port() const { return port_; }

private:
    void run()
    {
        // From each client's descriptor to what it has sent and the handler has not yet consumed.
        // Only this thread touches the map, so it needs no lock.
        std::map<int, std::string> connections;
        for (;;) {
            // Built anew each round, since clients come and go. Index 0 is the pipe, 1 the
            // listener, and clients start at 2.
            std::vector<pollfd> polled{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const auto& entry : connections)
                polled.push_back({entry.first, POLLIN, 0});
            // An interrupted wait, for instance by a signal, is simply begun again.
            if (::poll(polled.data(), polled.size(), -1) < 0)
                continue;
            if (polled[0].revents)
                break;
            // A new client gets an empty buffer here. It is not in this round's list, so its first
            // bytes are read in the next round.
            if (polled[1].revents)
                if (int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0)
                    connections[fd];
            // Looks at any event, not just data: a hang-up or an error makes read return at once,
            // and the connection is then dropped.
            for (std::size_t i = 2; i < polled.size(); ++i)
                if (polled[i].revents && !serve(polled[i].fd, connections[polled[i].fd])) {
                    ::close(polled[i].fd);
                    // The kernel hands out descriptor numbers again, so a buffer left behind would
                    // put an old client's bytes in front of a new client's request.
                    connections.erase(polled[i].fd);
                }
        }
        for (const auto& entry : connections)
            ::close(entry.first);
    }

    // False when the connection is to be closed.
    bool serve(int fd, std::string& received)
    {
        char buffer[4096];
        // One read for each event is enough. Whatever does not fit the buffer makes the next poll
        // return immediately, and a second read here could block the thread for all clients.
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        received.append(buffer, static_cast<std::size_t>(n));
        // Several requests may arrive in one read, so the handler is asked until it has nothing to
        // answer. It must take what it answers off the front, or this loop would not end.
        while (auto reply = handler_(received)) {
            // MSG_NOSIGNAL turns writing to a client that has left into an error, where SIGPIPE
            // would end the whole test program. An incomplete send counts as a failure and closes
            // the connection.
            if (::send(fd, reply->bytes.data(), reply->bytes.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(reply->bytes.size()) ||
                reply->close)
                return false;
        }
        return true;
    }

    Handler handler_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread thread_;
};

const std::string BODY = "reached the test server";

// Answers every request with the same page and keeps the connection open, as a
// real server does, so that the balancer may hold it idle for the next request.
std::optional<LoopbackServer::Reply> fixedPage(std::string& received)
{
    // The empty line ends a request without a body, the only kind the tests send here. Until it
    // has arrived, the part received stays in the buffer.
    auto end = received.find("\r\n\r\n");
    if (end == std::string::npos)
        return std::nullopt;
    received.erase(0, end + 4);
    return LoopbackServer::Reply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(BODY.size()) + "\r\n\r\n" + BODY};
}

bool lists(const Haproxy& haproxy, const std::string& name)
{
    auto names = haproxy.serverNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

class WithHaproxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests may dereference
        // `haproxy` without a check.
        if (!testing_support::findHaproxy())
            GTEST_SKIP() << "haproxy is not installed";
        haproxy.emplace();
    }

    std::optional<Haproxy> haproxy;
    LoopbackServer web{fixedPage};
};

TEST_F(WithHaproxy, ARegisteredServerGetsRequestsUntilItDeregisters)
{
    // The constructor registers: once it returns, the server is listed and requests reach it.
    BalancerRegistration registration("127.0.0.1", haproxy->statsPort(), web.port());
    std::string port = std::to_string(web.port());
    EXPECT_EQ(registration.serverAddress(), "127.0.0.1:" + port);
    EXPECT_TRUE(registration.serverName().ends_with("-" + port)) << registration.serverName();
    EXPECT_TRUE(lists(*haproxy, registration.serverName()));

    for (int request = 0; request < 3; ++request) {
        auto response = testing_support::httpGet(haproxy->frontendPort(), "/");
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, BODY);
    }
    // A client that keeps its connection to the balancer open across the deregistration.
    testing_support::HttpConnection client(haproxy->frontendPort());
    // The page server keeps its connections open, so at this point the balancer may hold idle ones
    // to it. Deregistration has to cope with those as well as with this client's open connection.
    const std::string request = "GET / HTTP/1.1\r\nHost: site\r\n\r\n";
    client.send(request);
    EXPECT_EQ(client.read().body, BODY);

    // The effect must be complete on return, as the list is checked straight after without
    // polling.
    registration.deregister();
    EXPECT_EQ(haproxy->serverNames(), std::vector<std::string>{});
    EXPECT_EQ(testing_support::httpGet(haproxy->frontendPort(), "/").status, 503);
    // The page server is still running and could answer. A 503 on the old connection shows that
    // the balancer no longer sends it there, not just that new clients are turned away.
    client.send(request);
    EXPECT_EQ(client.read().status, 503);
}

TEST_F(WithHaproxy, TheDestructorDeregisters)
{
    // Kept outside the block, because the name is needed after the registration is gone.
    std::string name;
    {
        BalancerRegistration registration("127.0.0.1", haproxy->statsPort(), web.port());
        name = registration.serverName();
        ASSERT_TRUE(lists(*haproxy, name));
    }
    EXPECT_FALSE(lists(*haproxy, name));
}

TEST_F(WithHaproxy, ASecondServerUnderTheSameNameIsRefused)
{
    BalancerRegistration first("127.0.0.1", haproxy->statsPort(), web.port());
    try {
        // The same address and port lead to the same name, hence the refusal.
        BalancerRegistration second("127.0.0.1", haproxy->statsPort(), web.port());
        FAIL() << "registered twice";
    } catch (const BalancerError& e) {
        EXPECT_EQ(std::string(e.what()), "The load balancer at 127.0.0.1:" + std::to_string(haproxy->statsPort()) +
                                             " refused \"add server webstek/" + first.serverName() + " " +
                                             first.serverAddress() +
                                             "\": Already exists a server with the same name in backend.");
    }
    // A refused registration must not clean up after itself: the name it would delete belongs to
    // the first server, which has to keep getting requests.
    EXPECT_EQ(testing_support::httpGet(haproxy->frontendPort(), "/").body, BODY);
}

TEST_F(WithHaproxy, ABalancerWithoutTheBackendRefuses)
{
    // This balancer knows a backend of another name than the "webstek" that the registration asks
    // for.
    Haproxy other("elsewhere");
    try {
        BalancerRegistration registration("127.0.0.1", other.statsPort(), web.port());
        FAIL() << "registered without a backend";
    } catch (const BalancerError& e) {
        EXPECT_TRUE(std::string(e.what()).ends_with("\": No such backend.")) << e.what();
    }
}

TEST(Balancer, OneThatCannotBeReachedIsAnErrorWithTheReason)
{
    // Nobody listens on this port, so connecting fails at once. The 8080 below is only announced,
    // and no server has to be there.
    std::uint16_t port = testing_support::freePort();
    try {
        BalancerRegistration registration("127.0.0.1", port, 8080);
        FAIL() << "registered with nobody";
    } catch (const BalancerError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to connect to the load balancer at 127.0.0.1:" + std::to_string(port) + ": Connection refused");
    }
}

// A stand-in for the runtime API that answers each command from a script by its
// first words and keeps the commands it was sent. Entries with the same first words
// answer in turn, the last of them every time after.
class ScriptedBalancer {
public:
    explicit ScriptedBalancer(std::vector<std::pair<std::string, std::string>> script) : script_(std::move(script)) {}

    // Hands out a copy made under the lock, because the server's thread may add a command at the
    // same time.
    std::vector<std::string> commands() const
    {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    std::uint16_t port() const { return server_.port(); }

private:
    // Called on the server's thread. A command ends at its newline; a part of one is left in place
    // until the rest comes.
    std::optional<LoopbackServer::Reply> answer(std::string& received)
    {
        auto end = received.find('\n');
        if (end == std::string::npos)
            return std::nullopt;
        std::string command = received.substr(0, end);
        received.erase(0, end + 1);
        std::lock_guard lock(mutex_);
        // Recorded before the answer goes out, so a test whose registration has its answer is sure
        // to find the command in the list.
        commands_.push_back(command);
        auto matches = [&](const auto& entry) { return command.starts_with(entry.first); };
        auto entry = std::find_if(script_.begin(), script_.end(), matches);
        if (entry == script_.end())
            return LoopbackServer::Reply{"Unknown command.\n\n", true};
        // The text is copied into the reply before the entry may be erased below. The closed
        // connection marks the end of the answer.
        LoopbackServer::Reply reply{entry->second, true};
        // An entry is used up only if a later one matches the same command. Of three entries for
        // "del server" the first two are erased in turn, and the third stays and answers from then
        // on.
        if (std::find_if(std::next(entry), script_.end(), matches) != script_.end())
            script_.erase(entry);
        return reply;
    }

    std::vector<std::pair<std::string, std::string>> script_;
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    // Declared last for a reason: its thread uses the script, the lock and the list, so it must
    // start after they exist and, as members are destroyed in reverse, be joined before they go.
    LoopbackServer server_{[this](std::string& received) { return answer(received); }};
};

TEST(Balancer, AServerThatCannotBeEnabledIsRemovedAgain)
{
    // Adding succeeds and enabling does not, so the constructor has to take back its first step
    // before it throws; no destructor runs for an object whose constructor failed.
    ScriptedBalancer balancer({{"add server", "New server registered.\n\n"},
                               {"enable server", "Permission denied.\n\n"},
                               {"del server", "Server deleted.\n"}});
    try {
        BalancerRegistration registration("127.0.0.1", balancer.port(), 8080);
        FAIL() << "registered although enabling failed";
    } catch (const BalancerError& e) {
        EXPECT_TRUE(std::string(e.what()).ends_with("-8080\": Permission denied.")) << e.what();
    }
    auto commands = balancer.commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_TRUE(commands[0].starts_with("add server webstek/")) << commands[0];
    EXPECT_TRUE(commands[0].ends_with("-8080 127.0.0.1:8080")) << commands[0];
    EXPECT_EQ(commands[1], "enable server " + commands[0].substr(11, commands[0].find(' ', 11) - 11));
    EXPECT_EQ(commands[2], "del server " + commands[0].substr(11, commands[0].find(' ', 11) - 11));
}

TEST(Balancer, ADeletionRefusedWhileTheServerIsInUseIsAskedForAgain)
{
    ScriptedBalancer balancer({{"add server", "New server registered.\n\n"},
                               {"enable server", "\n"},
                               {"set server", "\n"},
                               {"del server", "Server still has connections attached to it, cannot remove it.\n"},
                               {"del server", "Server still has connections attached to it, cannot remove it.\n"},
                               {"del server", "Server deleted.\n"}});
    BalancerRegistration registration("127.0.0.1", balancer.port(), 8080);
    registration.enterMaintenance();
    // The time allowed leaves ample room for two refusals, so the third answer should settle it
    // without sessions being cut off.
    registration.deregister(std::chrono::seconds(30));
    auto commands = balancer.commands();
    // Two commands from the constructor, one for maintenance and three deletions. The exact number
    // also shows that deregistering does not ask for maintenance a second time.
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_TRUE(commands[2].starts_with("set server webstek/") && commands[2].ends_with("-8080 state maint"))
        << commands[2];
    for (std::size_t i = 3; i < 6; ++i)
        EXPECT_TRUE(commands[i].starts_with("del server webstek/")) << commands[i];
}

TEST(Balancer, ADeletionStillRefusedEndsTheSessionsAndIsReportedOnce)
{
    // The only entry for "del server" is a refusal and is not used up, so the deletion fails
    // however often it is asked for.
    ScriptedBalancer balancer({{"add server", "New server registered.\n\n"},
                               {"enable server", "\n"},
                               {"set server", "\n"},
                               {"shutdown sessions", "\n"},
                               {"del server", "Server still has connections attached to it, cannot remove it.\n"}});
    // Outlives the block, so that the count from before the destructor can be compared with the
    // one after it.
    std::size_t asked = 0;
    {
        BalancerRegistration registration("127.0.0.1", balancer.port(), 8080);
        try {
            registration.deregister();
            FAIL() << "deregistration reported as done";
        } catch (const BalancerError& e) {
            EXPECT_TRUE(std::string(e.what()).ends_with(
                "\": Server still has connections attached to it, cannot remove it."))
                << e.what();
        }
        asked = balancer.commands().size();
    }
    auto commands = balancer.commands();
    // The destructor must not repeat a deregistration that has failed; if it did, more commands
    // would have come in.
    EXPECT_EQ(commands.size(), asked) << "asked again after the failure";
    // Add, enable, maintenance, a refused deletion, the end of the sessions and another deletion
    // make six. How many deletions follow is left open, so only the last command is checked beyond
    // that.
    ASSERT_GE(commands.size(), 6u);
    EXPECT_TRUE(commands[3].starts_with("del server webstek/")) << commands[3];
    EXPECT_TRUE(commands[4].starts_with("shutdown sessions server webstek/") && commands[4].ends_with("-8080"))
        << commands[4];
    EXPECT_TRUE(commands.back().starts_with("del server webstek/")) << commands.back();
}

TEST(Balancer, AnAnswerThatIsNotTheExpectedOneIsAnError)
{
    // The empty text sends nothing and closes the connection, so the client sees an end without an
    // answer. That must count as a failure, not as consent.
    ScriptedBalancer balancer({{"add server", ""}, {"del server", "Server deleted.\n"}});
    try {
        BalancerRegistration registration("127.0.0.1", balancer.port(), 8080);
        FAIL() << "registered without an answer";
    } catch (const BalancerError& e) {
        EXPECT_TRUE(std::string(e.what()).ends_with("\": (an empty answer)")) << e.what();
    }
    // Only the add was sent: without a confirmed server there is nothing to enable, and no
    // deletion is attempted although the script has an answer for one.
    EXPECT_EQ(balancer.commands().size(), 1u);
}

}  // namespace
