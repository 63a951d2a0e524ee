// Built on Beast's synchronous parser and serializer only: the Range rules are our own and
// no library may apply its own in their place.
#include "media_server.hpp"

#include "base/numbers.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <semaphore>
#include <system_error>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace trimlark::store {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::size_t kChunk = 256 * 1024;
using Clock = std::chrono::steady_clock;

// The connection's socket, non-blocking underneath, as the blocking stream Beast reads and
// writes: a read waits no later than the request's deadline, however the bytes trickle in,
// and a write gives up when it makes no progress for the send stall.
class TimedStream {
public:
    using executor_type = tcp::socket::executor_type;

    TimedStream(tcp::socket& socket, Clock::duration send_stall) : socket_(socket), send_stall_(send_stall) {}
    executor_type get_executor() { return socket_.get_executor(); }
    void read_deadline(Clock::time_point t) { read_deadline_ = t; }

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, beast::error_code& ec) {
        for (;;) {
            std::size_t n = socket_.read_some(buffers, ec);
            if (ec != asio::error::would_block && ec != asio::error::try_again) return n;
            if (!wait(platform::SocketWait::Read, read_deadline_, ec)) return 0;
        }
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        beast::error_code ec;
        std::size_t n = read_some(buffers, ec);
        if (ec) throw beast::system_error(ec);
        return n;
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, beast::error_code& ec) {
        const Clock::time_point deadline = Clock::now() + send_stall_;
        for (;;) {
            std::size_t n = socket_.write_some(buffers, ec);
            if (ec != asio::error::would_block && ec != asio::error::try_again) return n;
            if (!wait(platform::SocketWait::Write, deadline, ec)) return 0;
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
    bool wait(platform::SocketWait what, Clock::time_point deadline, beast::error_code& ec) {
        for (;;) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                ec = asio::error::timed_out;
                return false;
            }
            switch (platform::wait_socket(static_cast<std::intptr_t>(socket_.native_handle()), what,
                                          std::min(left, std::chrono::milliseconds(60'000)))) {
            case platform::SocketReady::Yes: ec = {}; return true;
            case platform::SocketReady::NotYet: continue;
            case platform::SocketReady::Failed: ec = asio::error::connection_aborted; return false;
            }
        }
    }

    tcp::socket& socket_;
    Clock::duration send_stall_;
    Clock::time_point read_deadline_ = Clock::time_point::max();
};

void send_simple(TimedStream& socket, const http::request<http::string_body>& req, http::status status,
                 const char* content_type, std::string body) {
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

void serve_file(TimedStream& socket, const http::request<http::string_body>& req, const std::string& path) {
    // Only an existing regular file (links followed) is served.
    if (!platform::is_regular_file(path))
        return send_simple(socket, req, http::status::not_found, "text/plain; charset=UTF-8", "Not Found");
    platform::InputFile file;
    if (file.open(path))
        return send_simple(socket, req, http::status::internal_server_error, "text/plain; charset=UTF-8", "Internal Server Error");
    const std::uint64_t size = file.size();

    const std::string_view* range_value = nullptr;
    std::string_view found;
    for (const auto& field : req) {
        if (beast::iequals(field.name_string(), "range")) {
            found = std::string_view(field.value().data(), field.value().size());
            range_value = &found;
            break;
        }
    }

    http::response<http::empty_body> res{http::status::ok, req.version()};
    std::uint64_t first = 0, count = size;
    if (range_value) {
        auto span = media_range(*range_value, size);
        if (!span) {
            res.result(http::status::range_not_satisfiable);
            res.set(http::field::content_range, "bytes */" + std::to_string(size));
            count = 0;
        } else {
            res.result(http::status::partial_content);
            res.set(http::field::content_range,
                    "bytes " + std::to_string(span->first) + "-" + std::to_string(span->last) + "/" + std::to_string(size));
            first = span->first;
            count = span->last - span->first + 1;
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

void serve_connection(tcp::socket& socket, std::uint16_t port, const MediaServerLimits& limits) {
    beast::error_code ec;
    socket.non_blocking(true, ec);
    if (ec) return;
    TimedStream stream(socket, limits.send_stall);
    // The whole request must arrive within the limit, however slowly its bytes come.
    stream.read_deadline(Clock::now() + limits.request_time);
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(1024 * 1024);
    http::read(stream, buffer, parser, ec);
    if (ec) return;
    const auto& req = parser.get();
    // A page elsewhere that rebinds its name to the loopback address must not read files;
    // nor may a request that names a second host beside ours.
    const std::string port_text = ":" + std::to_string(port);
    std::string host(req[http::field::host]);
    if (req.count(http::field::host) != 1 || (host != "127.0.0.1" + port_text && host != "localhost" + port_text))
        return send_simple(stream, req, http::status::forbidden, nullptr, "");
    serve_file(stream, req, media_path_from_target(std::string_view(req.target().data(), req.target().size())));
}

} // namespace

std::string media_path_from_target(std::string_view target) {
    while (!target.empty() && target.front() == '/') target.remove_prefix(1);
    std::string bytes;
    bytes.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size() && hex_digit(target[i + 1]) >= 0 && hex_digit(target[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_digit(target[i + 1]) * 16 + hex_digit(target[i + 2]));
            i += 2;
        } else {
            bytes += target[i];
        }
    }
    std::string path = lossy_utf8(bytes);
    // Linux paths start at the root; the encoded form already carries its own "/".
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    return path;
}

std::optional<ByteSpan> media_range(std::string_view value, std::uint64_t size) {
    std::string rest;
    for (std::size_t i = 0; i < value.size();) {
        if (value.substr(i, 6) == "bytes=") {
            i += 6;
        } else {
            rest += value[i++];
        }
    }
    std::string_view v = rest;
    auto dash = v.find('-');
    std::string_view first_piece = v.substr(0, dash);
    std::optional<std::string_view> second_piece;
    if (dash != std::string_view::npos) {
        std::string_view after = v.substr(dash + 1);
        second_piece = after.substr(0, after.find('-'));
    }
    if (size == 0) return std::nullopt;
    std::uint64_t first = read_u64(first_piece).value_or(0);
    std::uint64_t last = size - 1;
    if (second_piece)
        if (auto n = read_u64(*second_piece)) last = *n;
    if (first >= size || last < first) return std::nullopt;
    if (last >= size) last = size - 1;
    return ByteSpan{first, last};
}

void run_media_server_on(std::uint16_t port, const MediaServerLimits& limits) {
    try {
        // Shared with the connection threads, which may outlive this function.
        auto ioc = std::make_shared<asio::io_context>();
        auto slots = std::make_shared<std::counting_semaphore<>>(std::max(1u, limits.max_connections));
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
        for (;;) {
            // Connections beyond the bound wait in the listen queue until one ends; each one
            // ends within the request time once its request is read, or when its sending stalls.
            slots->acquire();
            tcp::socket socket(*ioc);
            acceptor.accept(socket, ec);
            if (ec) {
                slots->release();
                if (ec == asio::error::bad_descriptor || ec == asio::error::operation_aborted) return;
                // Out of descriptors or an aborted handshake: wait a little and go on.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            auto job = [ioc, slots, port, limits, s = std::make_shared<tcp::socket>(std::move(socket))] {
                try {
                    serve_connection(*s, port, limits);
                } catch (...) {
                    // One bad request never ends the server.
                }
                beast::error_code ignored;
                s->shutdown(tcp::socket::shutdown_send, ignored);
                s->close(ignored);
                slots->release();
            };
            try {
                std::thread(job).detach();
            } catch (const std::system_error&) {
                // No thread to be had: this one is served here, the others wait.
                job();
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "media server stopped: %s\n", e.what());
    }
}

void run_media_server() { run_media_server_on(kMediaServerPort); }

} // namespace trimlark::store
