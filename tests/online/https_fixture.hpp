// A loopback HTTPS server standing in for the content server and the release host, with a
// throwaway certificate authority made for the run. Used by the online tests and benchmark.
#pragma once
#include <utility> // before Boost 1.74 Asio, which uses std::exchange without it

#include "support/files.hpp"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace trimlark::testing {

// Runs an HTTPS server on the loopback address that answers from a table of routes and logs what
// was asked, so a test can script plain, slow, endless or withheld answers. The openssl tool makes
// a certificate authority once per process; use_test_servers points the online commands at a
// server and has them trust that authority. An accept thread hands each connection to a thread of
// its own, which logs the request and copies its route under a mutex, then answers without holding
// it. The server has to exist before use_test_servers is called, since its port is chosen on
// construction.
inline std::string make_temp_dir(const std::string& tag = "online") {
    std::string pattern = "/tmp/trimlark-" + tag + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Two authorities: the server's certificate is signed by `ca`; `other_ca` signs nothing
// the server shows, so a client trusting only it must refuse the server.
struct TestPki {
    std::string dir, ca, other_ca, cert, key;
};

// Made at the first call and shared by later ones; a local static is initialised once even when
// threads race for it. If openssl fails, the exception leaves it unset and the next call tries
// again.
inline const TestPki& test_pki() {
    static const TestPki pki = [] {
        TestPki p;
        p.dir = make_temp_dir("pki");
        p.ca = p.dir + "/ca.pem";
        p.other_ca = p.dir + "/other-ca.pem";
        p.cert = p.dir + "/server.pem";
        p.key = p.dir + "/server.key";
        write_text(p.dir + "/ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        const std::string d = p.dir;
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        // The steps are joined with &&, so the first failure ends the script. Both authorities
        // sign themselves; the server makes a signing request, which ca then signs.
        std::string script = "cd '" + d + "' && " +
            "openssl req -x509" + ec + "-days 2 -subj /CN=Trimlark-Test-CA -keyout ca.key -out ca.pem "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
            "openssl req -x509" + ec + "-days 2 -subj /CN=Other-CA -keyout other-ca.key -out other-ca.pem "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
            "openssl req" + ec + "-subj /CN=127.0.0.1 -keyout server.key -out server.csr && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
            "-extfile ext.cnf -out server.pem";
        // The parentheses make the redirection cover the whole script, so the log holds the output
        // of whichever step failed.
        std::string cmd = "(" + script + ") >'" + d + "/openssl.log' 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl failed: " + read_text(d + "/openssl.log"));
        return p;
    }();
    return pki;
}

struct Route {
    // How the body goes out: whole; in `pieces` parts `every` apart (always moving); an
    // endless stream of bytes; one byte `every` forever (a trickle); or never an answer.
    enum class Feed { Whole, Paced, Endless, Trickle, Silent };

    int status = 200;
    // Shared and constant, so the copy of a Route made for a request copies a pointer and not a
    // body of megabytes. It starts as an empty string rather than null, because serve reads it
    // without a check.
    std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0}; // before the response is sent
    Feed feed = Feed::Whole;
    // The gap between parts for Paced and between bytes for Trickle; the other feeds ignore it.
    std::chrono::milliseconds every{0};
    int pieces = 1;

    static Route ok(std::string body, int status = 200) {
        Route r;
        r.status = status;
        r.body = std::make_shared<const std::string>(std::move(body));
        return r;
    }
    static Route paced(std::string body, int pieces, std::chrono::milliseconds every) {
        Route r = ok(std::move(body));
        r.feed = Feed::Paced;
        r.pieces = pieces;
        r.every = every;
        return r;
    }
    static Route endless(int status = 200) {
        Route r;
        r.status = status;
        r.feed = Feed::Endless;
        return r;
    }
    static Route trickle(std::chrono::milliseconds every) {
        Route r;
        r.feed = Feed::Trickle;
        r.every = every;
        return r;
    }
    static Route silent() {
        Route r;
        r.feed = Feed::Silent;
        return r;
    }
    // The location goes into the header as given, so it may be a path on this server or a full
    // address with another scheme.
    static Route redirect(const std::string& location, int status = 302) {
        Route r;
        r.status = status;
        r.headers.emplace_back("Location", location);
        r.body = std::make_shared<const std::string>("moved");
        return r;
    }
};

struct LoggedRequest {
    std::string method, target;
    // Tells an absent header from one sent with an empty value, which user_agent alone cannot.
    bool has_user_agent = false;
    std::string user_agent;
};

class HttpsServer {
public:
    HttpsServer() : HttpsServer(test_pki().cert, test_pki().key) {}
    // acceptor_ is built on state_->io, which works because state_ is declared before it. Binding
    // and listening happen here and not in the thread, so a client may connect as soon as the
    // constructor returns.
    HttpsServer(const std::string& cert, const std::string& key)
        : state_(std::make_shared<State>()), acceptor_(state_->io) {
        state_->ssl.use_certificate_chain_file(cert);
        state_->ssl.use_private_key_file(key, boost::asio::ssl::context::pem);
        namespace net = boost::asio;
        acceptor_.open(net::ip::tcp::v4());
        acceptor_.set_option(net::socket_base::reuse_address(true));
        // Port 0 lets the system pick a free port, so servers can run side by side; the number is
        // read back below.
        acceptor_.bind({net::ip::make_address("127.0.0.1"), 0});
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        // Started last, as the loop needs a listening acceptor and a loaded TLS context.
        accept_thread_ = std::thread([this] { accept_loop(); });
    }

    // The flag is set before the poke, so the loop woken by it sees the flag and returns, and join
    // can finish. The acceptor is closed after that, when no thread uses it. Connection threads
    // are not waited for.
    ~HttpsServer() {
        state_->stopping = true;
        boost::system::error_code ec;
        // Wake the blocking accept.
        boost::asio::ip::tcp::socket poke(state_->io);
        poke.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
        accept_thread_.join();
        acceptor_.close(ec);
    }

    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    unsigned short port() const { return port_; }

    // Replaces an earlier route for the same target and may be called while the server runs. A
    // request already being answered keeps the copy it took.
    void route(const std::string& target, Route r) {
        std::lock_guard lock(state_->mutex);
        state_->routes[target] = std::move(r);
    }
    // Returns a copy made under the lock, so the caller can read it while new requests come in.
    std::vector<LoggedRequest> log() const {
        std::lock_guard lock(state_->mutex);
        return state_->log;
    }
    // Compares the whole target, any query string included. A redirected request is logged under
    // both of its targets. The mutex is taken inside log(), so it must not be held by the caller.
    size_t count(const std::string& target) const {
        size_t n = 0;
        for (const auto& r : log()) n += r.target == target;
        return n;
    }
    void clear_log() {
        std::lock_guard lock(state_->mutex);
        state_->log.clear();
    }

private:
    // What the connection threads need, kept apart from the server object. mutex guards routes and
    // log; stopping is atomic and read without it. io is never run, because the sockets are used
    // with blocking calls.
    struct State {
        std::mutex mutex;
        std::map<std::string, Route> routes;
        std::vector<LoggedRequest> log;
        std::atomic<bool> stopping{false};
        // Shared with connection threads that may outlive the server object.
        boost::asio::io_context io;
        boost::asio::ssl::context ssl{boost::asio::ssl::context::tls_server};
    };

    void accept_loop() {
        for (;;) {
            boost::asio::ip::tcp::socket socket(state_->io);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            // Checked before ec, so the loop ends after the destructor's poke however that accept
            // turned out.
            if (state_->stopping) return;
            if (ec) continue;
            // Copying state_ keeps the io and TLS contexts alive for as long as the connection
            // lasts. A thread for each connection means that a slow or silent route does not hold
            // up the others.
            std::thread([state = state_, s = std::move(socket)]() mutable {
                serve(state, std::move(s));
            }).detach();
        }
    }

    // Serves one connection, request after request, while the client keeps it alive. It is static
    // so that it cannot reach the server object, which may be gone by then.
    static void serve(std::shared_ptr<State> state, boost::asio::ip::tcp::socket socket) {
        namespace http = boost::beast::http;
        boost::beast::ssl_stream<boost::asio::ip::tcp::socket> stream(std::move(socket), state->ssl);
        boost::system::error_code ec;
        stream.handshake(boost::asio::ssl::stream_base::server, ec);
        // A client that refuses the certificate during the handshake ends here, so its request
        // never reaches the log.
        if (ec) return;
        // Outlives the single request, because a read may already take in bytes of the next one.
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> req;
            http::read(stream, buffer, req, ec);
            if (ec) break;
            std::string target(req.target());
            Route route = Route::ok("not found", 404);
            {
                std::lock_guard lock(state->mutex);
                LoggedRequest logged{std::string(req.method_string()), target, false, {}};
                if (auto ua = req.find(http::field::user_agent); ua != req.end()) {
                    logged.has_user_agent = true;
                    logged.user_agent = std::string(ua->value());
                }
                // Logged before the delay and the answer, so a client that has its reply can rely
                // on the entry being there, and unanswered requests are logged too.
                state->log.push_back(std::move(logged));
                if (auto it = state->routes.find(target); it != state->routes.end()) route = it->second;
            }
            if (route.delay.count() > 0) std::this_thread::sleep_for(route.delay);
            if (route.feed != Route::Feed::Whole) {
                feed(*state, stream, route);
                break;
            }
            // The span sends the body in place instead of copying it. route is local to this round
            // of the loop, so the bytes stay valid until the write returns.
            http::response<http::span_body<const char>> res{static_cast<http::status>(route.status), req.version()};
            for (const auto& [k, v] : route.headers) res.set(k, v);
            res.body() = boost::beast::span<const char>(route.body->data(), route.body->size());
            res.keep_alive(req.keep_alive());
            // Sets Content-Length from the body, so it has to come after the body is assigned.
            res.prepare_payload();
            http::write(stream, res, ec);
            if (ec || !req.keep_alive()) break;
        }
        stream.shutdown(ec);
    }

    // The bodies that are not sent in one piece; the connection ends after them.
    template <class Stream>
    static void feed(State& state, Stream& stream, const Route& route) {
        namespace net = boost::asio;
        boost::system::error_code ec;
        if (route.feed == Route::Feed::Silent) {
            // Wait for the client to give up: it sends nothing more.
            char byte;
            stream.read_some(net::buffer(&byte, 1), ec);
            return;
        }
        const std::string& body = *route.body;
        // Paced announces its true length. Trickle promises a million bytes, so the client keeps
        // waiting for more. Endless gives no length, and its body lasts until the connection
        // closes.
        std::string head = "HTTP/1.1 " + std::to_string(route.status) + " X\r\nConnection: close\r\n";
        if (route.feed == Route::Feed::Paced) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        if (route.feed == Route::Feed::Trickle) head += "Content-Length: 1000000\r\n";
        head += "\r\n";
        net::write(stream, net::buffer(head), ec);
        if (route.feed == Route::Feed::Paced) {
            // Rounds up so that the parts do not exceed pieces: 10 bytes in 4 pieces give (10 + 3)
            // / 4 = 3, sent as 3, 3, 3 and 1. An empty body never enters the loop, so a step of 0
            // does no harm.
            size_t step = (body.size() + route.pieces - 1) / std::max(1, route.pieces);
            for (size_t at = 0; !ec && at < body.size(); at += step) {
                // No pause comes before the first part, so four parts take three pauses.
                if (at > 0) std::this_thread::sleep_for(route.every);
                net::write(stream, net::buffer(body.data() + at, std::min(step, body.size() - at)), ec);
            }
            return;
        }
        const std::string chunk(64 * 1024, '7');
        // Ends when the client hangs up, which makes a write fail, or when the server is being
        // destroyed.
        while (!ec && !state.stopping) {
            if (route.feed == Route::Feed::Endless) {
                net::write(stream, net::buffer(chunk), ec);
            } else {
                net::write(stream, net::buffer(chunk.data(), 1), ec);
                std::this_thread::sleep_for(route.every);
            }
        }
    }

    // Declared before the acceptor, so it is built earlier and destroyed later than the socket
    // that uses its io.
    std::shared_ptr<State> state_;
    boost::asio::ip::tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    std::thread accept_thread_;
};

// Points the host's online commands at `server` and trusts only the test authority.
inline void use_test_servers(const HttpsServer& server, const std::string& content_path = "",
                             const std::string& release_path = "/yt-dlp/yt-dlp/releases/latest/download") {
    // Proxy settings inherited from the environment could send the loopback requests elsewhere, so
    // they are removed for the whole process.
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(v);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("TRIMLARK_CONTENT_SERVER_BASE", (server.origin() + content_path).c_str(), 1);
    ::setenv("TRIMLARK_YTDLP_RELEASE_BASE", (server.origin() + release_path).c_str(), 1);
    ::setenv("TRIMLARK_CA_BUNDLE", test_pki().ca.c_str(), 1);
}

} // namespace trimlark::testing
