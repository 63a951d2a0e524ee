#include "store/media_server.hpp"
#include "store_support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace trimlark;
using namespace trimlark::store_testing;

namespace {

struct HttpAnswer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent
    std::string body;
    std::string header(const std::string& name) const {
        for (const auto& [k, v] : headers)
            if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
        return "(none)";
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& h : headers) out.push_back(h.first);
        return out;
    }
};

int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A port the kernel has just found free.
std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// One raw request; the server closes the connection after its answer.
HttpAnswer request(std::uint16_t port, const std::string& raw) {
    HttpAnswer a;
    int fd = connect_to(port);
    if (fd < 0) return a;
    // A server that never answers fails the test instead of hanging it.
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::send(fd, raw.data(), raw.size(), 0);
    std::string all;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    auto end = all.find("\r\n\r\n");
    if (end == std::string::npos) return a;
    std::string head = all.substr(0, end);
    a.body = all.substr(end + 4);
    std::sscanf(head.c_str(), "HTTP/1.1 %d", &a.status);
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
        std::size_t next = head.find("\r\n", pos + 2);
        std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        auto colon = line.find(':');
        a.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        pos = next;
    }
    return a;
}

std::string encode_component(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || std::strchr("-_.!~*'()", c)) out += static_cast<char>(c);
        else out += '%', out += hex[c >> 4], out += hex[c & 15];
    }
    return out;
}

// The key the tests' servers are started with, as the editor starts its own with a fresh one.
const std::string kKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::string kKeyed = "?key=" + kKey;

// A server of our own on a free port, so a running editor on 1234 is not disturbed; 0 when
// none could be started.
std::uint16_t start_server(const store::MediaServerLimits& limits = {}) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::uint16_t p = free_port();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::thread([p, ended, limits] {
            store::run_media_server_on(p, kKey, limits);
            *ended = true;
        }).detach();
        for (int i = 0; i < 200 && !*ended; ++i) {
            int fd = connect_to(p);
            if (fd >= 0) {
                ::close(fd);
                // Ours only if the server did not give up on a taken port.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (!*ended) return p;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return 0;
}

// Whether the server has closed this connection (or reset it); false while it holds it open.
bool closed_by_server(int fd) {
    char byte;
    ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

class MediaServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (port != 0) return; // one server and one fixture for every suite here
        std::string tmpl = (fs::temp_directory_path() / "trimlark-media-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        for (int i = 0; i < 1000; ++i) content += static_cast<char>(i % 251);
        write_file(dir / "sound file é.mp3", content);
        write_file(dir / "empty.wav", "");
        fs::create_directory(dir / "folder");
        fs::create_symlink(dir / "sound file é.mp3", dir / "link.mp3");
        port = start_server();
        ASSERT_NE(port, 0);
    }

    static std::string target(const fs::path& p) { return "/" + encode_component(p.string()); }
    static std::string host() { return "127.0.0.1:" + std::to_string(port); }
    // With the key unless told otherwise.
    static HttpAnswer get(const std::string& path_target, const std::string& extra = "", const std::string& method = "GET",
                          const std::string& key_part = kKeyed) {
        return request(port, method + " " + path_target + key_part + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n");
    }

    static inline fs::path dir;
    static inline std::string content;
    static inline std::uint16_t port = 0;
};

TEST_F(MediaServer, ServesTheWholeFileWithItsHeaders) {
    auto a = get(target(dir / "sound file é.mp3"));
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.body == content);
    EXPECT_EQ(a.header("Content-Type"), "audio/mpeg");
    EXPECT_EQ(a.header("Access-Control-Allow-Origin"), "trimlark://localhost");
    EXPECT_EQ(a.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(a.header("Content-Length"), "1000");
    auto names = a.names();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"Content-Type", "Access-Control-Allow-Origin", "Accept-Ranges"}));
    // Unencoded and doubly slashed forms name the same file; a link counts as its target.
    EXPECT_TRUE(get("/" + encode_component(dir.string()) + "%2Flink.mp3").body == content);
    EXPECT_EQ(get(dir.string() + "/link.mp3").status, 200);
    EXPECT_EQ(get("//" + encode_component((dir / "sound file é.mp3").string())).status, 200);
    // Every method is answered; HEAD without a body.
    EXPECT_TRUE(get(target(dir / "sound file é.mp3"), "", "POST").body == content);
    auto head = get(target(dir / "sound file é.mp3"), "", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), "1000");
    EXPECT_EQ(head.body, "");
}

struct RangeCase {
    const char* header; // the whole header line
    int status;
    const char* content_range;
    std::size_t first, count;
};

class MediaRanges : public MediaServer, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(MediaRanges, ReadTheServersOwnWay) {
    const auto& c = GetParam();
    auto a = get(target(dir / "sound file é.mp3"), std::string(c.header) + "\r\n");
    EXPECT_EQ(a.status, c.status) << c.header;
    EXPECT_EQ(a.header("Content-Range"), c.content_range) << c.header;
    EXPECT_EQ(a.body.size(), c.count) << c.header;
    EXPECT_TRUE(a.body == content.substr(c.first, c.count)) << c.header;
    ASSERT_FALSE(a.headers.empty());
    EXPECT_EQ(a.headers[0].first, "Content-Range");
    EXPECT_EQ(a.header("Content-Type"), "audio/mpeg");
    EXPECT_EQ(a.header("Access-Control-Allow-Origin"), "trimlark://localhost");
    EXPECT_EQ(a.header("Accept-Ranges"), "bytes");
}

INSTANTIATE_TEST_SUITE_P(
    Table, MediaRanges,
    ::testing::Values(RangeCase{"Range: bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
                      RangeCase{"Range: bytes=5-5", 206, "bytes 5-5/1000", 5, 1},
                      RangeCase{"Range: bytes=0-9", 206, "bytes 0-9/1000", 0, 10},
                      RangeCase{"Range: bytes=100-", 206, "bytes 100-999/1000", 100, 900},
                      RangeCase{"Range: bytes=0-999999", 206, "bytes 0-999/1000", 0, 1000},
                      RangeCase{"Range: BYTES=5-9", 206, "bytes 0-9/1000", 0, 10},
                      RangeCase{"Range: BYTES=0-9", 206, "bytes 0-9/1000", 0, 10},
                      RangeCase{"Range: bytes=0-10,20-30", 206, "bytes 0-999/1000", 0, 1000},
                      RangeCase{"Range: bytes=-500", 206, "bytes 0-500/1000", 0, 501},
                      RangeCase{"Range: bytes=+3-+4", 206, "bytes 3-4/1000", 3, 2},
                      RangeCase{"Range: bytes=999-", 206, "bytes 999-999/1000", 999, 1},
                      RangeCase{"Range: bytes=x-y", 206, "bytes 0-999/1000", 0, 1000},
                      RangeCase{"rAnGe: bytes=0-9", 206, "bytes 0-9/1000", 0, 10},
                      RangeCase{"Range: bytes=2-3\r\nRange: bytes=7-8", 206, "bytes 2-3/1000", 2, 2},
                      RangeCase{"Range: bytes=10-5", 416, "bytes */1000", 0, 0},
                      RangeCase{"Range: bytes=1000-", 416, "bytes */1000", 0, 0},
                      RangeCase{"Range: bytes=18446744073709551615-", 416, "bytes */1000", 0, 0},
                      RangeCase{"Range: bytes=18446744073709551616-3", 206, "bytes 0-3/1000", 0, 4}));

TEST_F(MediaServer, EmptyFilesFoldersAndMissingFiles) {
    auto e = get(target(dir / "empty.wav"), "Range: bytes=0-0\r\n");
    EXPECT_EQ(e.status, 416);
    EXPECT_EQ(e.header("Content-Range"), "bytes */0");
    EXPECT_EQ(e.body, "");
    auto whole = get(target(dir / "empty.wav"));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, "");
    for (const std::string& t : {target(dir / "folder"), target(dir / "missing.mp3"), target(dir / "sound file é.mp3") + "?x=1",
                                target(dir / "sound file é.mp3") + "%00", std::string("/")}) {
        auto a = get(t);
        EXPECT_EQ(a.status, 404) << t;
        EXPECT_EQ(a.body, "Not Found") << t;
        EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=UTF-8") << t;
        EXPECT_EQ(a.header("Access-Control-Allow-Origin"), "(none)") << t;
    }
}

TEST_F(MediaServer, AnswersOnlyItsOwnHostNames) {
    std::string t = target(dir / "sound file é.mp3");
    auto as = [&](const std::string& host_line) { return request(port, "GET " + t + kKeyed + " HTTP/1.1\r\n" + host_line + "\r\n"); };
    EXPECT_EQ(as("Host: localhost:" + std::to_string(port) + "\r\n").status, 200);
    const std::string ours = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const std::string& h : {"Host: evil.test:" + std::to_string(port) + "\r\n", std::string("Host: 127.0.0.1\r\n"), std::string(""),
                                ours + "Host: evil.test\r\n", "Host: evil.test\r\n" + ours, ours + ours}) {
        auto a = as(h);
        EXPECT_EQ(a.status, 403) << h;
        EXPECT_EQ(a.body, "") << h;
    }
}

TEST_F(MediaServer, ClosesEachConnectionAndGoesOnAfterBadClients) {
    // A client that sends half a request and leaves, then garbage: the next request is served.
    int fd = connect_to(port);
    ::send(fd, "GET /x HTTP/1.1\r\nHo", 19, 0);
    ::close(fd);
    fd = connect_to(port);
    ::send(fd, "\x01\x02 nonsense\r\n\r\n", 15, 0);
    ::close(fd);
    auto a = get(target(dir / "sound file é.mp3"), "Connection: keep-alive\r\n");
    EXPECT_EQ(a.status, 200); // read to the end: the server closed it
    EXPECT_EQ(a.header("Connection"), "close");
    EXPECT_TRUE(a.body == content);
}

TEST_F(MediaServer, IdleAndStalledClientsHoldUpNobody) {
    // Twenty connections that send nothing, and one that asks for a large file and reads none
    // of it: a request beside them is answered while they are all still held open.
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(connect_to(port));
    std::string big(8 * 1024 * 1024, 'b');
    write_file(dir / "stalled.bin", big);
    int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string ask = "GET " + target(dir / "stalled.bin") + kKeyed + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    ::send(stalled, ask.data(), ask.size(), MSG_NOSIGNAL);

    auto a = get(target(dir / "sound file é.mp3"));
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.body == content);
    for (int fd : idle) {
        EXPECT_GE(fd, 0);
        EXPECT_FALSE(closed_by_server(fd));
        ::close(fd);
    }
    EXPECT_FALSE(closed_by_server(stalled));
    ::close(stalled);
    fs::remove(dir / "stalled.bin");
}

TEST_F(MediaServer, ServesARealHttpClient) {
    std::string url = "http://" + host() + target(dir / "sound file é.mp3") + kKeyed;
    std::string out = (dir.parent_path() / (dir.filename().string() + "-curl.bin")).string();
    std::string cmd = "curl -s -o '" + out + "' -w '%{http_code} %{size_download}' -H 'Range: bytes=10-19' '" + url + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    ::pclose(p);
    EXPECT_EQ(std::string(buf, n), "206 10");
    EXPECT_EQ(read_file(out), content.substr(10, 10));
    fs::remove(out);
}

TEST_F(MediaServer, StreamsLargeFilesWhole) {
    std::string big(40 * 1024 * 1024 + 123, '\0');
    for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i / 4096);
    write_file(dir / "big.bin", big);
    auto a = get(target(dir / "big.bin"), "Range: bytes=1-\r\n");
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.body.size(), big.size() - 1);
    EXPECT_TRUE(a.body == big.substr(1));
    fs::remove(dir / "big.bin");
}

TEST_F(MediaServer, ATakenPortWritesOneLineAndReturns) {
    ::testing::internal::CaptureStderr();
    store::run_media_server_on(port, kKey);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << err;
    EXPECT_EQ(get(target(dir / "empty.wav")).status, 200); // the first server runs on
}

TEST(MediaServerRestart, ListensAgainOnAPortWhoseClosedConnectionsAreStillWaiting) {
    // An earlier server on the port (set up as ours is) that closed a connection itself leaves
    // it in TIME_WAIT, as every answer of ours does; an editor started again right away must
    // still serve.
    std::uint16_t p = free_port();
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(p);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    int client = connect_to(p);
    ASSERT_GE(client, 0);
    int served = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(served, 0);
    ::close(served); // the server's side closes first
    char byte;
    EXPECT_EQ(::recv(client, &byte, 1, 0), 0);
    ::close(client);
    ::close(listener);

    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread([p, ended] {
        store::run_media_server_on(p, kKey);
        *ended = true;
    }).detach();
    HttpAnswer a;
    for (int i = 0; i < 200 && !*ended && a.status == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        a = request(p, "GET /%2Fnowhere%2Fmissing.mp3" + kKeyed + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) + "\r\n\r\n");
    }
    EXPECT_FALSE(*ended) << "the server gave up on the port";
    EXPECT_EQ(a.status, 404);
}

TEST(MediaServerLimits, ARequestHeadMustArriveInTimeHoweverItTrickles) {
    store::MediaServerLimits limits;
    limits.request_time = std::chrono::milliseconds(1000);
    std::uint16_t p = start_server(limits);
    ASSERT_NE(p, 0);
    // Five clients that send a header byte every 100 ms and never finish: each is closed by
    // the server long before it runs out of bytes, however often the bytes come.
    constexpr int kBytes = 150; // 15 s of trickle
    std::vector<std::thread> tricklers;
    std::atomic<int> closed{0};
    for (int i = 0; i < 5; ++i) {
        tricklers.emplace_back([&] {
            int fd = connect_to(p);
            if (fd < 0) return;
            std::string start = "GET /x HTTP/1.1\r\nX-Pad: ";
            ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
            for (int n = 0; n < kBytes; ++n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (closed_by_server(fd) || ::send(fd, "a", 1, MSG_NOSIGNAL) < 0) {
                    ++closed;
                    break;
                }
            }
            ::close(fd);
        });
    }
    // Served beside them.
    auto a = request(p, "GET /%2Fnowhere%2Fmissing.mp3" + kKeyed + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) + "\r\n\r\n");
    EXPECT_EQ(a.status, 404);
    for (auto& t : tricklers) t.join();
    EXPECT_EQ(closed.load(), 5);
}

// The sockets this process holds (the test's clients and the server's side of them).
int open_sockets() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = fs::read_symlink(e.path(), ec);
        if (!ec && target.string().rfind("socket:", 0) == 0) ++n;
    }
    return n;
}

// Waits up to `limit` for `done`, looking every 20 ms.
template <class F>
bool within(std::chrono::milliseconds limit, F done) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(MediaServerLimits, ThePageIsAnsweredBesideManySlowAndIdleClients) {
    std::uint16_t p = start_server(); // the editor's own limits
    ASSERT_NE(p, 0);
    const int before = open_sockets();
    // 32 connections that send nothing and 32 that trickle a header that never ends, a byte
    // every 200 ms, all of them well within the 10 s a request may take.
    std::vector<int> idle, slow;
    for (int i = 0; i < 32; ++i) idle.push_back(connect_to(p));
    for (int i = 0; i < 32; ++i) {
        slow.push_back(connect_to(p));
        std::string start = "GET /x HTTP/1.1\r\nX-Pad: ";
        ::send(slow.back(), start.data(), start.size(), MSG_NOSIGNAL);
    }
    for (int fd : idle) ASSERT_GE(fd, 0);
    for (int fd : slow) ASSERT_GE(fd, 0);
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            for (int fd : slow) ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    // Let the server see them all first, as it sees a page that asks after they came.
    EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return open_sockets() >= before + 128; })) << open_sockets() - before;

    auto started = std::chrono::steady_clock::now();
    auto a = request(p, "GET /%2Fnowhere%2Fmissing.mp3" + kKeyed + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) + "\r\n\r\n");
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ(a.status, 404);
    EXPECT_LT(waited.count(), 1000) << "the page waited " << waited.count() << " ms";
    std::printf("answered in %lld ms beside 64 slow and idle connections\n", static_cast<long long>(waited.count()));
    for (int fd : idle) EXPECT_FALSE(closed_by_server(fd));
    for (int fd : slow) EXPECT_FALSE(closed_by_server(fd));

    // Once the clients go, the server's side of each is closed too, long before their time is up.
    stop = true;
    trickle.join();
    for (int fd : idle) ::close(fd);
    for (int fd : slow) ::close(fd);
    auto gone = std::chrono::steady_clock::now();
    EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return open_sockets() <= before; }))
        << open_sockets() - before << " sockets more than before the clients";
    std::printf("sockets back to %d (before the clients: %d) after %lld ms\n", open_sockets(), before,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gone).count()));
}

TEST(MediaServerLimits, ClientsThatTimeOutLeaveNoSocketBehind) {
    store::MediaServerLimits limits;
    limits.request_time = std::chrono::milliseconds(500);
    std::uint16_t p = start_server(limits);
    ASSERT_NE(p, 0);
    const int before = open_sockets();
    // Two that trickle their header, and the server closes them at their time.
    std::vector<int> fds{connect_to(p), connect_to(p)};
    for (int fd : fds) ::send(fd, "GET /x HTTP/1.1\r\nX", 18, MSG_NOSIGNAL);
    EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return closed_by_server(fds[0]) && closed_by_server(fds[1]); }));
    // Only the test's own two ends are left.
    EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return open_sockets() <= before + 2; })) << open_sockets() - before;
    for (int fd : fds) ::close(fd);
    EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return open_sockets() <= before; })) << open_sockets() - before;
}

TEST(MediaServerLimits, TooManyWaitingClientsCloseTheOldest) {
    store::MediaServerLimits limits;
    limits.max_waiting = 4;
    std::uint16_t p = start_server(limits);
    ASSERT_NE(p, 0);
    // Taken from the listen queue in the order they came.
    std::vector<int> fds;
    for (int i = 0; i < 6; ++i) fds.push_back(connect_to(p));
    EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return closed_by_server(fds[0]) && closed_by_server(fds[1]); }));
    auto a = request(p, "GET /%2Fnowhere%2Fmissing.mp3" + kKeyed + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) + "\r\n\r\n");
    EXPECT_EQ(a.status, 404);
    // The newest ones are still waiting for their requests.
    for (int i = 3; i < 6; ++i) EXPECT_FALSE(closed_by_server(fds[i])) << i;
    for (int fd : fds) ::close(fd);
}

TEST(MediaServerLimits, AnswersBeyondTheBoundWaitTheirTurn) {
    store::MediaServerLimits limits;
    limits.max_connections = 1;
    limits.send_stall = std::chrono::milliseconds(500);
    std::uint16_t p = start_server(limits);
    ASSERT_NE(p, 0);
    std::string tmpl = (fs::temp_directory_path() / "trimlark-media-turn-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    fs::path big = fs::path(tmpl) / "big.bin";
    write_file(big, std::string(16 * 1024 * 1024, 'b'));
    // A client that asks for a large file and reads none of it holds the one sender until its
    // send stalls; the next answer waits for it and then comes.
    int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(p);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string ask = "GET /" + encode_component(big.string()) + kKeyed + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) + "\r\n\r\n";
    ::send(stalled, ask.data(), ask.size(), MSG_NOSIGNAL);
    auto a = request(p, "GET /%2Fnowhere%2Fmissing.mp3" + kKeyed + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) + "\r\n\r\n");
    EXPECT_EQ(a.status, 404);
    // The stalled one was given up: what it got ends short of the file.
    timeval tv{5, 0};
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::size_t got = 0;
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(stalled, buf, sizeof buf, 0)) > 0) got += static_cast<std::size_t>(n);
    EXPECT_EQ(n, 0) << "the server still holds the stalled connection";
    EXPECT_LT(got, 16u * 1024 * 1024);
    ::close(stalled);
    fs::remove_all(tmpl);
}

TEST_F(MediaServer, OnlyRequestsWithThePagesKeyAreAnswered) {
    // Without the key, with a wrong or partial one, or the key not where the page puts it: 403
    // and nothing else, the same for a file that exists as for one that does not.
    std::string other_key = kKey;
    other_key.back() = other_key.back() == '0' ? '1' : '0';
    for (const fs::path& f : {dir / "sound file é.mp3", dir / "missing.mp3"}) {
        for (const std::string& key_part : {std::string(""), std::string("?"), std::string("?key="), "?key=" + other_key,
                                            "?key=" + kKey.substr(0, 63), kKeyed + "0", "?KEY=" + kKey, "?a=1&key=" + kKey,
                                            kKeyed + "?x=1", kKeyed + "&x=1", "%3Fkey%3D" + kKey}) {
            auto a = get(target(f), "Range: bytes=0-9\r\n", "GET", key_part);
            EXPECT_EQ(a.status, 403) << key_part;
            EXPECT_EQ(a.body, "") << key_part;
            for (const char* h : {"Content-Type", "Content-Range", "Accept-Ranges", "Access-Control-Allow-Origin"})
                EXPECT_EQ(a.header(h), "(none)") << h << " " << key_part;
        }
    }
    // A page elsewhere, which has no key, is refused however it asks.
    auto cross = get(target(dir / "sound file é.mp3"), "Origin: https://another.site\r\nSec-Fetch-Site: cross-site\r\n", "GET", "");
    EXPECT_EQ(cross.status, 403);
    EXPECT_EQ(get(target(dir / "sound file é.mp3"), "", "HEAD", "").status, 403);
}

TEST(MediaServerKey, EachStartMakesAnotherKey) {
    std::string a = store::make_media_key(), b = store::make_media_key();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
    // A server without a key answers nobody.
    std::uint16_t p = 0;
    for (int attempt = 0; attempt < 20 && p == 0; ++attempt) {
        std::uint16_t candidate = free_port();
        std::thread([candidate] { store::run_media_server_on(candidate, ""); }).detach();
        if (within(std::chrono::seconds(2), [&] {
                int fd = connect_to(candidate);
                if (fd >= 0) ::close(fd);
                return fd >= 0;
            }))
            p = candidate;
    }
    ASSERT_NE(p, 0);
    for (const std::string& q : {std::string(""), std::string("?key=")}) {
        auto r = request(p, "GET /%2Fnowhere" + q + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p) + "\r\n\r\n");
        EXPECT_EQ(r.status, 403) << q;
    }
}

TEST(MediaPath, DecodesTheTargetTheServersWay) {
    EXPECT_EQ(store::media_path_from_target("/%2Fhome%2Fu%2Fa%20b.mp3"), "/home/u/a b.mp3");
    EXPECT_EQ(store::media_path_from_target("///home/u/a.mp3"), "/home/u/a.mp3");
    EXPECT_EQ(store::media_path_from_target("/a+b%zz%4"), "/a+b%zz%4");
    EXPECT_EQ(store::media_path_from_target("/%2Fx%FF"), "/x\xEF\xBF\xBD");
    EXPECT_EQ(store::media_path_from_target("/%2Fa%3Fq?x=1"), "/a?q?x=1");
}

} // namespace
