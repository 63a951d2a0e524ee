// store_bench [FOLDER]: figures for the project store, each against the bare tool timed in
// the same run on the same bytes.
//   - media server: a 200 MB file fetched in 1 MB ranges vs `cat FILE > /dev/null`
//     (target: at least 50 % of cat's throughput)
//   - media server: one 64 KB range (target: at most 2 ms)
//   - save_project_data of a 5 MB project vs `dd ... conv=fsync` of the same bytes
//     (target: at most 2x)
#include "store/media_server.hpp"
#include "store/snapshots.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The measured time includes starting the shell and the command. A failing command is reported on
// stderr, but its time is still returned.
double time_shell(const std::string& cmd) {
    auto t = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "command failed: %s\n", cmd.c_str());
    return seconds_since(t);
}

// The address is zeroed, so bind asks for port 0 and the kernel picks an unused one, which
// getsockname then reads back. The socket is closed before returning, so the port is no longer
// held when the server binds it.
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

// Slashes are escaped as well, so a whole file path becomes one URL segment: "/tmp/a" turns into
// "%2Ftmp%2Fa", since '/' is 0x2F. The loop variable is unsigned because isalnum and the hex index
// both need a non-negative value.
std::string encode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') out += static_cast<char>(c);
        else out += '%', out += hex[c >> 4], out += hex[c & 15];
    }
    return out;
}

// One range request; answers the body size (the headers are skipped), -1 on failure.
long fetch(std::uint16_t port, const std::string& target, std::uint64_t first, std::uint64_t last, std::vector<char>& buf) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // Both ends of the range are inclusive, so 0-0 asks for one byte and 0-1048575 for 1 MB. The
    // receive loop below ends only when recv returns 0 or an error, so the server has to close the
    // connection after its reply.
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nRange: bytes=" +
                      std::to_string(first) + "-" + std::to_string(last) + "\r\n\r\n";
    ::send(fd, req.data(), req.size(), 0);
    long total = 0;
    long header_end = -1;
    std::string head;
    for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;) {
        // The headers may arrive in several pieces, so they are gathered until the blank line
        // shows up. Body bytes that came in with them are counted here: 1200 bytes gathered with
        // the headers ending at 200 give a starting total of 1000.
        if (header_end < 0) {
            head.append(buf.data(), static_cast<std::size_t>(n));
            auto pos = head.find("\r\n\r\n");
            if (pos != std::string::npos) {
                header_end = static_cast<long>(pos + 4);
                total = static_cast<long>(head.size()) - header_end;
            }
        } else {
            total += n;
        }
    }
    ::close(fd);
    // Only a failed connect gives -1. A reply that ends before the blank line yields 0, and the
    // status line is not examined, so callers compare the size with what they asked for.
    return total;
}

} // namespace

int main(int argc, char** argv) {
    fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    fs::path dir = base / ("trimlark-store-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::uint64_t kSize = 200ull * 1024 * 1024;
    const std::uint64_t kRange = 1024 * 1024;
    fs::path media = dir / "media.bin";
    {
        std::vector<char> block(kRange);
        // The fixed seed gives the same bytes on every run. One random 1 MB block is written 200
        // times to make up the file.
        std::mt19937 rng(1);
        for (auto& c : block) c = static_cast<char>(rng());
        std::ofstream out(media, std::ios::binary);
        for (std::uint64_t i = 0; i < kSize / kRange; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }

    std::uint16_t port = free_port();
    const std::string key = trimlark::store::make_media_key();
    std::thread([port, key] { trimlark::store::run_media_server_on(port, key); }).detach();
    std::vector<char> buf(1 << 20);
    std::string target = "/" + encode(media.string()) + "?key=" + key;
    // Waits for the server thread to start listening: a one-byte range returns 1 only once it
    // answers. After 200 tries, 10 ms apart, the loop gives up, and the first failed connect in
    // the timed rounds ends the run.
    for (int i = 0; i < 200 && fetch(port, target, 0, 0, buf) != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // Both read the file from the page cache: one warm-up pass first.
    time_shell("cat '" + media.string() + "' > /dev/null");
    // The best of three rounds is kept for each side, which damps noise from other work on the
    // machine. The large starting values are replaced in the first round.
    double cat_s = 1e9, server_s = 1e9;
    for (int round = 0; round < 3; ++round) {
        cat_s = std::min(cat_s, time_shell("cat '" + media.string() + "' > /dev/null"));
        auto t = Clock::now();
        std::uint64_t got = 0;
        for (std::uint64_t first = 0; first < kSize; first += kRange) {
            // Every range opens its own connection, so the server's figure includes 200 connects
            // as well as the transfer.
            long n = fetch(port, target, first, first + kRange - 1, buf);
            if (n < 0) {
                std::fprintf(stderr, "range request failed\n");
                return 1;
            }
            got += static_cast<std::uint64_t>(n);
        }
        server_s = std::min(server_s, seconds_since(t));
        if (got != kSize) std::fprintf(stderr, "short transfer: %llu bytes\n", static_cast<unsigned long long>(got));
    }
    double mb = static_cast<double>(kSize) / (1024.0 * 1024.0);
    // Both sides move the same bytes, so the throughput ratio is the inverse ratio of the times:
    // 0.1 s for cat and 0.2 s for the server give 2000 and 1000 MB/s, ratio 0.50.
    std::printf("media server, 200 MB in 1 MB ranges: %.0f MB/s; cat: %.0f MB/s; ratio %.2f (target >= 0.50)\n", mb / server_s,
                mb / cat_s, cat_s / server_s);

    std::vector<double> lat;
    std::mt19937_64 rng(7);
    for (int i = 0; i < 300; ++i) {
        // The file holds 3200 slots of 64 KB. Starting on a slot boundary keeps the range inside
        // the file: slot 3199 ends at byte 209715199, the last one.
        std::uint64_t first = (rng() % (kSize / 65536)) * 65536;
        auto t = Clock::now();
        fetch(port, target, first, first + 65535, buf);
        lat.push_back(seconds_since(t) * 1000.0);
    }
    std::sort(lat.begin(), lat.end());
    // Scales cat's whole-file time down to one of the 3200 slots: 0.1 s becomes about 0.031 ms.
    // Cat's process start is spread over the slots too.
    double cat_64k_ms = cat_s / (static_cast<double>(kSize) / 65536.0) * 1000.0;
    // With 300 sorted samples the median is index 150 and p95 is index 285.
    std::printf("media server, one 64 KB range: median %.3f ms, p95 %.3f ms (target <= 2 ms); cat of 64 KB at its rate: %.3f ms; ratio %.1f\n",
                lat[lat.size() / 2], lat[lat.size() * 95 / 100], cat_64k_ms, lat[lat.size() / 2] / cat_64k_ms);

    // Snapshots: the real command body against dd writing and syncing the same bytes.
    fs::path project = dir / "project";
    fs::create_directories(project);
    std::string data(5 * 1024 * 1024, 'x');
    for (std::size_t i = 0; i < data.size(); i += 97) data[i] = static_cast<char>('a' + i % 26);
    fs::path source = dir / "snapshot-source.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before dd reads it.
    std::ofstream(source, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    const int kSaves = 10;
    double dd_s = 0, save_s = 0;
    for (int i = 0; i < kSaves; ++i) {
        // conv=fsync makes dd wait until the data reaches the disk. The dd and save runs
        // alternate, so a change in disk speed during the loop affects both sums.
        dd_s += time_shell("dd if='" + source.string() + "' of='" + (dir / "dd-out.bin").string() +
                           "' bs=1M conv=fsync status=none");
        auto t = Clock::now();
        // The last argument rises by one per save, so no two saves pass the same value.
        auto r = trimlark::store::save_project_data(project.string(), data, 1718000000000ull + static_cast<unsigned>(i));
        save_s += seconds_since(t);
        if (!r.ok) std::fprintf(stderr, "save failed: %s\n", r.body.c_str());
    }
    std::printf("save_project_data of 5 MB: %.1f ms; dd conv=fsync: %.1f ms; ratio %.2f (target <= 2.00)\n", save_s / kSaves * 1000,
                dd_s / kSaves * 1000, save_s / dd_s);

    // The error_code overload keeps a failed cleanup from throwing after the figures are printed.
    std::error_code ec;
    fs::remove_all(dir, ec);
    // _Exit does not flush stdio buffers, so without this call output sent to a pipe or file could
    // be lost.
    std::fflush(stdout);
    std::_Exit(0); // the server thread runs on; nothing to join
}
