#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "framework/http_plugin.h"
#include "harness.h"

namespace nurvo::test {
namespace {

using fw::Json;
namespace http = fw::http;

// A loopback socket that listens but never accepts: the kernel still queues
// any connection made to it, so pending() tells whether anything connected.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("listener");
        port_ = ntohs(a.sin_port);
    }
    ~Listener() {
        if (server_.joinable()) server_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    bool pending() {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return false;
        ::close(c);
        return true;
    }
    // Answers one connection with `response` on a thread, `after` the request
    // has come in; request() holds what came in.
    void serve_once(std::string response, std::chrono::seconds after = std::chrono::seconds(0)) {
        server_ = std::thread([this, response = std::move(response), after] {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string got;
            char buf[4096];
            for (;;) {
                auto end = got.find("\r\n\r\n");
                if (end != std::string::npos) {
                    std::size_t body = 0;
                    auto cl = got.find("Content-Length: ");
                    if (cl != std::string::npos && cl < end) body = std::stoul(got.substr(cl + 16));
                    if (got.size() >= end + 4 + body) break;
                }
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 10000) <= 0) break;
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                got.append(buf, static_cast<std::size_t>(n));
            }
            request_ = got;
            std::this_thread::sleep_for(after);
            ::send(c, response.data(), response.size(), MSG_NOSIGNAL);
            ::close(c);
        });
    }
    std::string request() {
        if (server_.joinable()) server_.join();
        return request_;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread server_;
    std::string request_;
};

TEST(HttpScope, OnlyTheServersOwnAddressesPass) {
    const std::vector<std::string> scope = {"http://127.0.0.1:47615/*"};
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:47615/api/products?since=1#x", true},
        {"http://127.0.0.1:47615", true},
        {"http://127.0.0.1:47615/", true},
        {"HTTP://127.0.0.1:47615/api", true},
        {"http://127.0.0.2:47615/api", false},          // other host
        {"http://localhost:47615/api", false},
        {"http://127.0.0.1:47616/api", false},          // other port
        {"http://127.0.0.1/api", false},                // default port 80
        {"https://127.0.0.1:47615/api", false},         // other scheme
        {"http://127.0.0.1:47615@evil.example/", false},  // userinfo trick
        {"http://x@127.0.0.1:47615/", false},
        {"http://127.0.0.1:476150/", false},            // prefix trick on the port
        {"http://127.0.0.1:47615.evil.example/", false},
        {"http://127.0.0.1:47615\\@evil.example/", false},
        {"http://127.0.0.1:47615/api/../../etc", false},
        {"http://127.0.0.1:47615/api/%2e%2e/x", false},
        {"http://127.0.0.1:47615/a b", false},
        {"http://127.0.0.1:47615/a\r\nHost: evil", false},
        {"http://127.0.0.1:/", false},
        {"ftp://127.0.0.1:47615/", false},
        {"127.0.0.1:47615/api", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(http::in_scope(c.url, scope), c.allowed) << c.url;
}

TEST(HttpScope, PatternPathIsAPrefixOfWholeSegmentsAsWritten) {
    const std::vector<std::string> scope = {"https://shop.example/api/*"};
    EXPECT_TRUE(http::in_scope("https://shop.example/api/x", scope));
    EXPECT_TRUE(http::in_scope("https://SHOP.example:443/api/x", scope));
    EXPECT_FALSE(http::in_scope("https://shop.example/apix", scope));
    EXPECT_FALSE(http::in_scope("https://shop.example/other", scope));
    EXPECT_FALSE(http::in_scope("https://shop.example.evil/api/x", scope));
}

TEST(HttpFetch, OutOfScopeIsRefusedBeforeAnyConnection) {
    Listener target;
    const std::vector<std::string> scope = {"http://127.0.0.1:1/*"};
    for (std::string url : {target.origin() + "/api", "http://127.0.0.1:1@127.0.0.1:" + std::to_string(target.port()) + "/"}) {
        try {
            http::fetch({.url = url}, scope);
            ADD_FAILURE() << "fetched " << url;
        } catch (const http::FetchError& e) {
            EXPECT_EQ(std::string(e.what()), url + " is outside what this program may reach.");
        }
    }
    EXPECT_FALSE(target.pending());
}

TEST(HttpFetch, HeaderWithALineBreakIsRefusedBeforeSending) {
    Listener target;
    http::Request r{.url = target.origin() + "/api", .headers = {{"X-A", "1\r\nX-Evil: 1"}}};
    EXPECT_THROW(http::fetch(r, {target.origin() + "/*"}), http::FetchError);
    r.headers = {{"X A", "1"}};
    EXPECT_THROW(http::fetch(r, {target.origin() + "/*"}), http::FetchError);
    r.headers = {};
    r.method = "GET / HTTP/1.1\r\n";
    EXPECT_THROW(http::fetch(r, {target.origin() + "/*"}), http::FetchError);
    EXPECT_FALSE(target.pending());
}

TEST(HttpFetch, InScopeRequestAnswersStatusHeadersAndBody) {
    Listener server;
    server.serve_once("HTTP/1.1 201 Created\r\nContent-Type: text/plain; charset=utf-8\r\nX-Thing: A\r\n"
                      "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\nContent-Length: 11\r\nConnection: close\r\n\r\nnamaste \xE2\x82\xB9");
    http::Request r{.url = server.origin() + "/api/bills?x=1", .method = "post",
                    .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}}};
    std::string body = R"({"total":12.5})";
    r.body.assign(body.begin(), body.end());
    Json answer = http::fetch(r, {server.origin() + "/*"});
    std::string seen = server.request();

    EXPECT_EQ(answer["status"], 201);
    EXPECT_EQ(answer["body"], std::string("namaste \xE2\x82\xB9"));
    EXPECT_FALSE(answer.contains("bodyBase64"));
    EXPECT_EQ(answer["headers"]["x-thing"], "A");
    EXPECT_EQ(answer["headers"]["content-type"], "text/plain; charset=utf-8");
    EXPECT_EQ(answer["headers"]["set-cookie"], "a=1, b=2");
    EXPECT_TRUE(seen.starts_with("POST /api/bills?x=1 HTTP/1.1\r\n")) << seen;
    EXPECT_NE(seen.find("Authorization: Bearer t\r\n"), std::string::npos);
    EXPECT_NE(seen.find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_TRUE(seen.ends_with("\r\n\r\n" + body)) << seen;
}

// Only connecting has a time limit: a write the server files but answers late
// must reach the page as its answer, never as "no connection".
TEST(HttpFetch, ALateAnswerIsWaitedForHoweverLongItTakes) {
    Listener server;
    server.serve_once("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nfiled", std::chrono::seconds(125));
    Json answer = http::fetch({.url = server.origin() + "/api/invoices", .method = "POST"}, {server.origin() + "/*"});
    server.request();
    EXPECT_EQ(answer["status"], 200);
    EXPECT_EQ(answer["body"], "filed");
}

TEST(HttpFetch, BinaryBodyComesAsBase64AndRedirectsAreNotFollowed) {
    Listener server, elsewhere;
    server.serve_once("HTTP/1.1 302 Found\r\nLocation: " + elsewhere.origin() +
                      "/x\r\nContent-Length: 3\r\nConnection: close\r\n\r\n" + std::string("\xFF\0A", 3));
    Json answer = http::fetch({.url = server.origin() + "/api/pdf"}, {server.origin() + "/*", elsewhere.origin() + "/*"});
    server.request();
    EXPECT_EQ(answer["status"], 302);
    EXPECT_EQ(answer["bodyBase64"], "/wBB");
    EXPECT_EQ(answer["body"], std::string("\xEF\xBF\xBD\0A", 5));
    EXPECT_FALSE(elsewhere.pending());
}

TEST(HttpFetch, PageCallRunsAsATaskAndIsScopedToTheDefinition) {
    Listener server;
    server.serve_once("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    config::Definition d = config::build_context();
    d.http_scope = {server.origin() + "/*"};
    Harness h(std::move(d));

    Outcome out = h.call("http:fetch", {{"url", server.origin() + "/api/ping"}, {"method", "PUT"},
                                        {"bodyBase64", "AAEC"}, {"headers", {{"X-Shop", "7"}}}});
    ASSERT_TRUE(out.ok) << out.value.dump();
    EXPECT_EQ(out.value["status"], 200);
    EXPECT_EQ(out.value["body"], "ok");
    std::string seen = server.request();
    EXPECT_TRUE(seen.starts_with("PUT /api/ping ")) << seen;
    EXPECT_TRUE(seen.ends_with(std::string("\r\n\r\n\0\1\2", 7)));

    EXPECT_EQ(h.call("http:fetch", {{"url", "http://127.0.0.1:1/api"}}).error(),
              "http://127.0.0.1:1/api is outside what this program may reach.");
    EXPECT_EQ(h.call("http:fetch", {{"url", server.origin()}, {"bodyBase64", "%%%"}}).error(),
              "http:fetch: the argument 'bodyBase64' must be base64 text.");
}

} // namespace
} // namespace nurvo::test
