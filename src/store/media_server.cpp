// Built on Asio and Beast's parser and serializer only: the Range rules are our own and no
// library may apply its own in their place.
//
// One thread waits for every connection's request at once (asynchronous reads under the
// request deadline), so a client that is slow or idle costs a socket and a little memory, not
// a thread. A request without the page's key, or for another host, is refused on that thread.
// The page's requests are handed to serving threads, which read the file and send it with
// blocking calls under the send stall.
#include "media_server.hpp"

#include "base/paths.hpp"
#include "base/request_parts.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace trimlark::store {

namespace {

constexpr std::size_t kChunk = 256 * 1024;
using Clock = std::chrono::steady_clock;
using Request = http::request<http::string_body>;

// A served connection's socket, non-blocking underneath, as the blocking stream Beast writes:
// a write gives up when it makes no progress for the send stall.
class TimedStream {
public:
    using executor_type = tcp::socket::executor_type;

    TimedStream(tcp::socket& socket, Clock::duration send_stall) : socket_(socket), send_stall_(send_stall) {}
    executor_type get_executor() { return socket_.get_executor(); }

    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, beast::error_code& ec) {
        const Clock::time_point deadline = Clock::now() + send_stall_;
        for (;;) {
            std::size_t n = socket_.write_some(buffers, ec);
            if (ec != asio::error::would_block && ec != asio::error::try_again) return n;
            if (!wait(deadline, ec)) return 0;
        }
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        beast::error_code ec;
        std::size_t n = write_some(buffers, ec);
        if (ec) throw beast::system_error(ec);
        return n;
    }

private:
    // False with `ec` set when the deadline passes first.
    bool wait(Clock::time_point deadline, beast::error_code& ec) {
        for (;;) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                ec = asio::error::timed_out;
                return false;
            }
            switch (platform::wait_socket(static_cast<std::intptr_t>(socket_.native_handle()), platform::SocketWait::Write,
                                          std::min(left, std::chrono::milliseconds(60'000)))) {
            case platform::SocketReady::Yes: ec = {}; return true;
            case platform::SocketReady::NotYet: continue;
            case platform::SocketReady::Failed: ec = asio::error::connection_aborted; return false;
            }
        }
    }

    tcp::socket& socket_;
    Clock::duration send_stall_;
};

void send_simple(TimedStream& socket, const Request& req, http::status status, const char* content_type, std::string body) {
    http::response<http::string_body> res{status, req.version()};
    if (content_type) res.set(http::field::content_type, content_type);
    res.keep_alive(false);
    if (req.method() == http::verb::head) {
        res.content_length(body.size());
    } else {
        res.body() = std::move(body);
        res.prepare_payload();
    }
    beast::error_code ec;
    http::response_serializer<http::string_body> sr{res};
    if (req.method() == http::verb::head) http::write_header(socket, sr, ec);
    else http::write(socket, sr, ec);
}

void serve_file(TimedStream& socket, const Request& req, const std::string& path) {
    // Only an existing regular file (links followed) is served.
    if (!platform::is_regular_file(path))
        return send_simple(socket, req, http::status::not_found, "text/plain; charset=UTF-8", "Not Found");
    platform::InputFile file;
    if (file.open(path))
        return send_simple(socket, req, http::status::internal_server_error, "text/plain; charset=UTF-8", "Internal Server Error");
    const std::uint64_t size = file.size();

    std::optional<std::string_view> range_value;
    for (const auto& field : req) {
        if (beast::iequals(field.name_string(), "range")) {
            range_value = std::string_view(field.value().data(), field.value().size());
            break;
        }
    }

    http::response<http::empty_body> res{http::status::ok, req.version()};
    std::uint64_t first = 0, count = size;
    if (range_value) {
        RangeRead range = read_range(*range_value, size, RangeRules::MediaServer);
        if (range.answer != RangeAnswer::Part) {
            res.result(http::status::range_not_satisfiable);
            res.set(http::field::content_range, "bytes */" + std::to_string(size));
            count = 0;
        } else {
            res.result(http::status::partial_content);
            res.set(http::field::content_range, "bytes " + std::to_string(range.span.first) + "-" +
                                                    std::to_string(range.span.last) + "/" + std::to_string(size));
            first = range.span.first;
            count = range.span.last - range.span.first + 1;
        }
    }
    res.set(http::field::content_type, "audio/mpeg");
    res.set(http::field::access_control_allow_origin, kMediaServerPageOrigin);
    res.set(http::field::accept_ranges, "bytes");
    res.content_length(count);
    res.keep_alive(false);

    beast::error_code ec;
    http::response_serializer<http::empty_body> sr{res};
    http::write_header(socket, sr, ec);
    if (ec || req.method() == http::verb::head) return;

    // Streamed in chunks: a whole large file in memory would be gigabytes.
    std::string buf;
    std::uint64_t offset = first, left = count;
    while (left > 0) {
        if (file.read_at(offset, static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk)), buf) || buf.empty())
            return; // the file shrank or failed: the short body tells the client
        asio::write(socket, asio::buffer(buf.data(), buf.size()), ec);
        if (ec) return; // the client went away
        offset += buf.size();
        left -= buf.size();
    }
}

// The target without its key, when it ends in "?key=" and the right key.
std::optional<std::string_view> keyed_target(std::string_view target, std::string_view key) {
    auto mark = target.rfind('?');
    if (mark == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(mark + 1);
    constexpr std::string_view name = "key=";
    if (query.substr(0, name.size()) != name || !same_key(query.substr(name.size()), key)) return std::nullopt;
    return target.substr(0, mark);
}

// Threads that serve the page's requests, made when all are busy up to the bound; more
// requests wait in line. They live as long as the process.
class Servers {
public:
    explicit Servers(unsigned bound) : bound_(std::max(1u, bound)) {}

    // False when no thread could be had at all: the caller serves the job itself.
    bool post(std::function<void()> job, const std::shared_ptr<Servers>& self) {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() > idle_ && threads_ < bound_) {
            try {
                std::thread([self] { self->work(); }).detach();
                ++threads_;
            } catch (const std::system_error&) {
                if (threads_ == 0) {
                    jobs_.pop_back();
                    return false;
                }
            }
        }
        lock.unlock();
        ready_.notify_one();
        return true;
    }

private:
    void work() {
        for (;;) {
            std::unique_lock lock(mutex_);
            ++idle_;
            ready_.wait(lock, [this] { return !jobs_.empty(); });
            --idle_;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
        }
    }

    const unsigned bound_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;
    unsigned threads_ = 0;
};

void serve_on_this_thread(tcp::socket& socket, const Request& req, const std::string& path, Clock::duration send_stall) {
    try {
        beast::error_code ec;
        socket.non_blocking(true, ec);
        if (!ec) {
            TimedStream stream(socket, send_stall);
            serve_file(stream, req, path);
        }
    } catch (...) {
        // One bad request never ends the server.
    }
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

// One of the page's requests, served on a serving thread. The socket goes before the
// io_context it was made on.
struct ServeJob {
    std::shared_ptr<asio::io_context> ioc;
    std::shared_ptr<tcp::socket> socket;
    std::shared_ptr<const Request> request;
    std::string path;
    Clock::duration send_stall;
    void operator()() const { serve_on_this_thread(*socket, *request, path, send_stall); }
};

// A connection from its accept until its request has arrived and been refused or handed on.
struct Connection {
    explicit Connection(tcp::socket s) : stream(std::move(s)) {}
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    std::list<std::shared_ptr<Connection>>::iterator place;
    bool waiting = false;
    http::response<http::empty_body> refusal;
};

class Server {
public:
    Server(std::shared_ptr<asio::io_context> ioc, tcp::acceptor& acceptor, std::uint16_t port, std::string key, const MediaServerLimits& limits)
        : ioc_(ioc), acceptor_(acceptor), retry_(*ioc), port_text_(":" + std::to_string(port)), key_(std::move(key)),
          limits_(limits), servers_(std::make_shared<Servers>(limits.max_connections)) {}

    void accept() {
        acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::bad_descriptor || ec == asio::error::operation_aborted) return;
            if (ec) {
                // Out of descriptors or an aborted handshake: wait a little and go on.
                retry_.expires_after(std::chrono::milliseconds(10));
                retry_.async_wait([this](beast::error_code) { accept(); });
                return;
            }
            accept();
            try {
                start(std::make_shared<Connection>(std::move(socket)));
            } catch (const std::exception&) {
                // This connection is lost (its socket closes); the next ones are taken.
            }
        });
    }

private:
    void start(const std::shared_ptr<Connection>& c) {
        c->parser.header_limit(64 * 1024);
        c->parser.body_limit(1024 * 1024);
        // The whole request must arrive within the limit, however slowly its bytes come.
        c->stream.expires_after(limits_.request_time);
        http::async_read(c->stream, c->buffer, c->parser, [this, c](beast::error_code ec, std::size_t) { arrived(c, ec); });
        if (waiting_.size() >= std::max(1u, limits_.max_waiting)) drop(waiting_.front());
        c->place = waiting_.insert(waiting_.end(), c);
        c->waiting = true;
    }

    void leave_waiting(const std::shared_ptr<Connection>& c) {
        if (!c->waiting) return;
        waiting_.erase(c->place);
        c->waiting = false;
    }

    void drop(std::shared_ptr<Connection> c) {
        leave_waiting(c);
        c->stream.close(); // its read ends with an error
    }

    void arrived(const std::shared_ptr<Connection>& c, beast::error_code ec) {
        leave_waiting(c);
        if (ec) {
            c->stream.close();
            return;
        }
        Request req = c->parser.release();
        std::string_view target(req.target().data(), req.target().size());
        // A page elsewhere that rebinds its name to the loopback address must not read files,
        // nor a request that names a second host beside ours; and only the editor's page has
        // the key.
        std::string host(req[http::field::host]);
        auto named = keyed_target(target, key_);
        if (req.count(http::field::host) != 1 || (host != "127.0.0.1" + port_text_ && host != "localhost" + port_text_) ||
            !named)
            return refuse(c, req.version());

        c->stream.expires_never();
        ServeJob job{ioc_, std::make_shared<tcp::socket>(c->stream.release_socket()), std::make_shared<Request>(std::move(req)),
                     media_path_from_target(*named), std::chrono::duration_cast<Clock::duration>(limits_.send_stall)};
        if (!servers_->post(job, servers_)) job();
    }

    // 403 with nothing else: no word of whether the file exists.
    void refuse(const std::shared_ptr<Connection>& c, unsigned version) {
        c->refusal = http::response<http::empty_body>{http::status::forbidden, version};
        c->refusal.content_length(0);
        c->refusal.keep_alive(false);
        c->stream.expires_after(limits_.send_stall);
        http::async_write(c->stream, c->refusal, [c](beast::error_code, std::size_t) {
            beast::error_code ignored;
            c->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            c->stream.close();
        });
    }

    std::shared_ptr<asio::io_context> ioc_;
    tcp::acceptor& acceptor_;
    asio::steady_timer retry_;
    const std::string port_text_;
    const std::string key_;
    const MediaServerLimits limits_;
    std::shared_ptr<Servers> servers_;
    // Oldest first.
    std::list<std::shared_ptr<Connection>> waiting_;
};

} // namespace

std::string make_media_key() {
    auto bytes = platform::random_bytes(32);
    if (!bytes) return {};
    static const char* hex = "0123456789abcdef";
    std::string key;
    for (unsigned char b : *bytes) {
        key += hex[b >> 4];
        key += hex[b & 15];
    }
    return key;
}

std::string media_path_from_target(std::string_view target) {
    while (!target.empty() && target.front() == '/') target.remove_prefix(1);
    std::string path = lossy_utf8(*percent_decode(target, StrayPercent::Keep));
    // Linux paths start at the root; the encoded form already carries its own "/".
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    return path;
}

void run_media_server_on(std::uint16_t port, const std::string& key, const MediaServerLimits& limits) {
    try {
        // Shared with the serving threads, whose sockets were made on it.
        auto ioc = std::make_shared<asio::io_context>();
        tcp::acceptor acceptor(*ioc);
        tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
        beast::error_code ec;
        acceptor.open(endpoint.protocol(), ec);
        // The server closes every connection itself, which leaves them in TIME_WAIT on this port
        // for a minute: an editor started again within it must still be able to listen. (On
        // Linux this never lets a second listener share the port.)
        if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            std::fprintf(stderr, "media server: cannot listen on 127.0.0.1:%u: %s\n", static_cast<unsigned>(port),
                         ec.message().c_str());
            return;
        }
        Server server(ioc, acceptor, port, key, limits);
        server.accept();
        for (;;) {
            try {
                ioc->run();
                return; // the listening socket failed
            } catch (const std::exception&) {
                // One bad request never ends the server.
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "media server stopped: %s\n", e.what());
    }
}

void run_media_server(const std::string& key) { run_media_server_on(kMediaServerPort, key); }

} // namespace trimlark::store
