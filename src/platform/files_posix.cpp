#include "platform/files.hpp"

#include "base/os_error.hpp"
#include "base/paths.hpp"
#include "base/texts.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace trimlark::platform {

namespace {

bool stat_of(const std::string& path, struct stat& st) { return !has_nul(path) && ::stat(path.c_str(), &st) == 0; }

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    return FileKind::Other;
}

Failure errno_failure() { return os_error_text(errno); }
// The failure of a system call that answered `rc` (0 on success, errno set otherwise).
Failure errno_unless_zero(int rc) { return rc == 0 ? std::nullopt : errno_failure(); }
Failure failure_of(const std::error_code& ec) { return ec ? Failure(os_error_text(ec)) : std::nullopt; }

Failure write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_failure();
        }
        if (n == 0) return os_error_text(EIO); // no progress
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return std::nullopt;
}

bool is_special(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode); }

std::string not_regular_text(const std::string& path) { return "Not a regular file: " + path; }

// Opens without waiting (a pipe's open waits for its other end), refuses what is neither a
// file nor a folder, then makes the descriptor blocking again. -1 with `failure` set.
int open_checked(const std::string& path, int flags, Failure& failure, struct stat& st) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        failure = errno_failure();
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        failure = errno_failure();
        ::close(fd);
        return -1;
    }
    if (is_special(st.st_mode)) {
        failure = not_regular_text(path);
        ::close(fd);
        return -1;
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// The folder part of a path as written, with its trailing "/" ("" for a bare name).
std::string folder_prefix(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

// ---- what is there -------------------------------------------------------------------------

FileInfo file_info(const std::string& path) {
    FileInfo info;
    struct stat st;
    if (has_nul(path)) {
        info.error = kNulPathText;
        return info;
    }
    if (::stat(path.c_str(), &st) != 0) {
        info.error = os_error_text(errno);
        return info;
    }
    info.kind = kind_of(st.st_mode);
    info.size = info.kind == FileKind::Regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    info.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return info;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat_of(path, st);
}

bool link_exists(const std::string& path) {
    struct stat st;
    return !has_nul(path) && ::lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) { return file_info(path).kind == FileKind::Directory; }

Failure refuse_special_file(const std::string& path) {
    struct stat st;
    if (stat_of(path, st) && is_special(st.st_mode)) return not_regular_text(path);
    return std::nullopt;
}
bool is_regular_file(const std::string& path) { return file_info(path).kind == FileKind::Regular; }

std::optional<std::string> real_path(const std::string& path) {
    if (has_nul(path)) return std::nullopt;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out = real;
    std::free(real);
    return out;
}

std::optional<std::string> resolved_path(const std::string& path) {
    if (has_nul(path)) return std::nullopt;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::nullopt;
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    if (ec) return std::nullopt;
    return resolved.string();
}

// ---- reading -------------------------------------------------------------------------------

InputFile::~InputFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_), size_(other.size_) { other.handle_ = -1; }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        size_ = other.size_;
        other.handle_ = -1;
    }
    return *this;
}

Failure InputFile::open(const std::string& path) {
    if (has_nul(path)) return std::string(kNulPathText);
    Failure failure;
    struct stat st;
    int fd = open_checked(path, O_RDONLY, failure, st);
    if (fd < 0) return failure;
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = fd;
    size_ = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    return std::nullopt;
}

Failure InputFile::read_at(std::uint64_t offset, std::size_t n, std::string& out) {
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(static_cast<int>(handle_), out.data() + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            out.clear();
            return errno_failure();
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return std::nullopt;
}

Failure InputFile::read_rest(std::string& out) {
    if (size_ > 0) out.reserve(out.size() + static_cast<std::size_t>(size_));
    char buf[1 << 16];
    for (;;) {
        ssize_t got = ::read(static_cast<int>(handle_), buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno_failure(); // a folder opens, then fails here with EISDIR
        }
        if (got == 0) return std::nullopt;
        out.append(buf, static_cast<std::size_t>(got));
    }
}

FileContent read_file(const std::string& path) {
    FileContent c;
    InputFile file;
    if (auto err = file.open(path)) {
        c.error = *err;
        return c;
    }
    if (auto err = file.read_rest(c.bytes)) {
        c.bytes.clear();
        c.error = *err;
        return c;
    }
    c.ok = true;
    return c;
}

// ---- writing -------------------------------------------------------------------------------

Failure write_file(const std::string& path, std::string_view bytes) {
    if (has_nul(path)) return std::string(kNulPathText);
    Failure failure;
    struct stat st;
    // Truncated only once known to be a file: a device must not be touched at all.
    int fd = open_checked(path, O_WRONLY | O_CREAT, failure, st);
    if (fd < 0) return failure;
    if (S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        failure = errno_failure();
        ::close(fd);
        return failure;
    }
    auto err = write_all(fd, bytes);
    if (::close(fd) != 0 && !err && errno != EINTR) err = errno_failure();
    return err;
}

namespace {

// The endings of the host's temporaries: its atomic writes, copies and projects being made, and
// ffmpeg's thumbnails, sound and exported videos.
constexpr std::string_view kTemporaryEndings[] = {".tmp", ".png", ".mp3", ".mp4"};

bool all_digits(std::string_view s) {
    return !s.empty() && s.size() <= 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's process number when `name` is ".<name>.<process>-<n><ending>", else 0.
long temporary_writer(std::string_view name) {
    if (name.size() < 2 || name[0] != '.') return 0;
    bool ours = false;
    for (auto ending : kTemporaryEndings)
        if (name.size() > ending.size() && name.substr(name.size() - ending.size()) == ending) {
            name.remove_suffix(ending.size());
            ours = true;
            break;
        }
    if (!ours) return 0;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < 2) return 0; // a name of at least one character
    auto tag = name.substr(dot + 1);
    auto dash = tag.find('-');
    if (dash == std::string_view::npos || !all_digits(tag.substr(0, dash)) || !all_digits(tag.substr(dash + 1)) ||
        tag[0] == '0')
        return 0;
    return std::strtol(std::string(tag.substr(0, dash)).c_str(), nullptr, 10);
}

// A process number that no running process has. One that runs, even another user's, or whose
// state cannot be told, keeps its files; so does this process, whose writes may be under way.
bool process_gone(long pid) {
    if (pid <= 0 || pid > INT_MAX || pid == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A project folder a killed host was making holds its configuration and empty folders at most:
// a folder holding anything more (a file over 1 MiB, a link, a folder with content) is not one,
// and stays whole.
void remove_stale_folder(const std::string& path) {
    constexpr off_t kSmallFile = 1 << 20;
    std::vector<std::pair<std::string, bool>> entries; // name, is a folder
    DIR* d = ::opendir(path.c_str());
    if (!d) return;
    bool plain = true;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string child = path + "/" + e->d_name;
        struct stat st;
        if (::lstat(child.c_str(), &st) != 0 || st.st_uid != ::geteuid()) {
            plain = false;
        } else if (S_ISDIR(st.st_mode)) {
            DIR* sub = ::opendir(child.c_str());
            int count = 0;
            if (sub) {
                while (dirent* s = ::readdir(sub)) count += std::string_view(s->d_name) != "." && std::string_view(s->d_name) != "..";
                ::closedir(sub);
            }
            plain = plain && sub && count == 0;
        } else {
            plain = plain && S_ISREG(st.st_mode) && st.st_size <= kSmallFile;
        }
        entries.emplace_back(e->d_name, S_ISDIR(st.st_mode));
        if (!plain) break;
    }
    ::closedir(d);
    if (!plain) return;
    for (const auto& [name, folder] : entries) {
        std::string child = path + "/" + name;
        if (folder ? ::rmdir(child.c_str()) != 0 : ::unlink(child.c_str()) != 0) return;
    }
    ::rmdir(path.c_str());
}

// Removes the temporaries that a killed host left in `folder`: only names as the host makes
// them, of this user, and only when their writer is gone.
void remove_stale_temporaries(const std::string& folder) {
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return;
    std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> folders;
    while (dirent* e = ::readdir(d)) {
        long pid = temporary_writer(e->d_name);
        if (pid == 0 || !process_gone(pid)) continue;
        std::string path = prefix + e->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
        if (S_ISREG(st.st_mode)) ::unlink(path.c_str());
        else if (S_ISDIR(st.st_mode)) folders.push_back(std::move(path));
    }
    ::closedir(d);
    for (const auto& path : folders) remove_stale_folder(path);
}

// Opens a new temporary beside `place` for writing, passing over a name left by an earlier host
// that had this process's number (the sweep keeps those, as they might be this process's own).
int open_temporary(const std::string& place, std::string& temporary, mode_t mode) {
    std::string name = place.substr(folder_prefix(place).size());
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temporary = temporary_path(folder_prefix(place), name);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    return fd;
}

// Makes a rename in `folder` reach the disk.
void sync_folder_of(const std::string& path) {
    std::string folder = folder_prefix(path);
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace

bool is_temporary_name(std::string_view name) { return temporary_writer(name) != 0; }

// The first write into a folder in this process clears what killed runs left there.
void clear_stale_temporaries(const std::string& folder) {
    static std::mutex mutex;
    static std::unordered_set<std::string> swept;
    if (has_nul(folder) || folder.empty()) return; // an empty path names no folder
    std::string key = folder;
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    {
        std::lock_guard lock(mutex);
        if (!swept.insert(key).second) return;
    }
    remove_stale_temporaries(folder);
}

std::string temporary_path(const std::string& folder, std::string_view final_name, bool keep_extension) {
    static std::atomic<unsigned> counter{0};
    clear_stale_temporaries(folder.empty() ? "." : folder); // a bare name is written here
    std::string tag = "." + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    std::string name(final_name);
    std::string ending = ".tmp";
    if (keep_extension) {
        auto dot = name.rfind('.');
        ending = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
        if (dot != std::string::npos && dot != 0) name.resize(dot);
    }
    // Room for the tag within the system's 255 bytes of a name.
    return join_path(folder, "." + name.substr(0, 180) + tag + ending);
}

std::string temporary_beside(const std::string& path, bool keep_extension) {
    std::string folder = folder_prefix(path);
    return temporary_path(folder.empty() ? "./" : folder, path.substr(folder.size()), keep_extension);
}

AtomicFile::AtomicFile(std::string path, FileMode mode) : path_(std::move(path)), mode_(mode) {}

AtomicFile::~AtomicFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

Failure AtomicFile::open() {
    if (has_nul(path_)) return std::string(kNulPathText);
    path_ = write_place(path_);
    std::string temporary;
    int fd = open_temporary(path_, temporary, 0666);
    if (fd < 0) return errno_failure();
    handle_ = fd;
    temporary_ = std::move(temporary);
    return std::nullopt;
}

Failure AtomicFile::write(std::string_view bytes) { return write_all(static_cast<int>(handle_), bytes); }

Failure AtomicFile::commit() {
    int fd = static_cast<int>(handle_);
    struct stat old;
    if (mode_ == FileMode::Executable) {
        if (::fchmod(fd, 0755) != 0) return errno_failure();
    } else if (::stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd, old.st_mode & 07777);
    }
    // The data reaches the disk before the name does.
    if (::fsync(fd) != 0) return errno_failure();
    handle_ = -1;
    if (::close(fd) != 0) return errno_failure();
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) return errno_failure();
    committed_ = true;
    // The rename itself must reach the disk too.
    sync_folder_of(path_);
    return std::nullopt;
}

Failure write_file_atomically(const std::string& path, std::string_view bytes, FileMode mode) {
    AtomicFile file(path, mode);
    if (auto err = file.open()) return err;
    if (auto err = file.write(bytes)) return err;
    return file.commit();
}

Failure move_into_place(const std::string& temporary, const std::string& target) {
    if (::rename(temporary.c_str(), target.c_str()) == 0) return std::nullopt;
    Failure err = errno_failure();
    ::unlink(temporary.c_str());
    return err;
}

Failure sync_file(const std::string& path) {
    if (has_nul(path)) return std::string(kNulPathText);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno_failure();
    Failure err = ::fsync(fd) == 0 ? std::nullopt : errno_failure();
    ::close(fd);
    return err;
}

std::string write_place(const std::string& path) {
    struct stat lst;
    if (!has_nul(path) && ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
        if (auto real = real_path(path)) return *real;
    return path;
}

// ---- changing the tree ---------------------------------------------------------------------

Failure make_folder(const std::string& path) {
    if (has_nul(path)) return std::string(kNulPathText);
    return errno_unless_zero(::mkdir(path.c_str(), 0777));
}

Failure make_folders(const std::string& path) {
    if (has_nul(path)) return std::string(kNulPathText);
    std::error_code ec;
    fs::create_directories(path, ec);
    return failure_of(ec);
}

Failure rename_path(const std::string& from, const std::string& to) {
    if (has_nul(from) || has_nul(to)) return std::string(kNulPathText);
    return errno_unless_zero(::rename(from.c_str(), to.c_str()));
}

Failure rename_new(const std::string& from, const std::string& to) {
    if (has_nul(from) || has_nul(to)) return std::string(kNulPathText);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
    if (errno != EINVAL && errno != ENOSYS) return errno_failure();
    // A file system without the flag: a hard link refuses an existing name just the same.
    struct stat st;
    if (::lstat(from.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0) return errno_failure();
        ::unlink(from.c_str());
        return std::nullopt;
    }
    if (link_exists(to)) return os_error_text(EEXIST);
    return errno_unless_zero(::rename(from.c_str(), to.c_str()));
}

Failure remove_file(const std::string& path) {
    if (has_nul(path)) return std::string(kNulPathText);
    return errno_unless_zero(::unlink(path.c_str()));
}

Failure remove_all(const std::string& path) {
    if (has_nul(path)) return std::string(kNulPathText);
    std::error_code ec;
    fs::remove_all(path, ec);
    return failure_of(ec);
}

namespace {

// Reads `in` to its end into `out`, every count checked: a write that takes fewer bytes goes on
// with the rest, and one that fails (a full disk) fails the copy.
Failure copy_content(int in, int out, std::uint64_t& copied) {
    constexpr std::size_t kChunk = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        ssize_t got = ::read(in, buffer.get(), kChunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno_failure();
        }
        if (got == 0) return std::nullopt;
        if (auto err = write_all(out, std::string_view(buffer.get(), static_cast<std::size_t>(got)))) return err;
        copied += static_cast<std::uint64_t>(got);
    }
}

} // namespace

Failure copy_file(const std::string& from, const std::string& to, bool overwrite, std::uint64_t* copied) {
    if (has_nul(from) || has_nul(to)) return std::string(kNulPathText);
    Failure failure;
    struct stat source;
    int in = open_checked(from, O_RDONLY, failure, source);
    if (in < 0) return failure;
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } in_closer{in};
    if (S_ISDIR(source.st_mode)) return os_error_text(EISDIR);

    std::string place = write_place(to);
    struct stat there;
    if (::stat(place.c_str(), &there) == 0) {
        // Never onto the source itself, whatever the spelling: that would empty it.
        if (there.st_dev == source.st_dev && there.st_ino == source.st_ino) return os_error_text(EEXIST);
        if (!overwrite) return os_error_text(EEXIST);
        if (S_ISDIR(there.st_mode)) return os_error_text(EISDIR);
        if (!S_ISREG(there.st_mode)) return not_regular_text(to);
    }

    std::string temporary;
    int out = open_temporary(place, temporary, 0600); // the source's bits come at the end
    if (out < 0) return errno_failure();
    struct Temporary {
        int fd;
        const std::string& path;
        bool placed = false;
        ~Temporary() {
            if (fd >= 0) ::close(fd);
            if (!placed) ::unlink(path.c_str());
        }
    } out_guard{out, temporary};

    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Room for the whole copy first, where the file system can tell: a full disk fails at once.
    if (source.st_size > 0 && ::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, source.st_size) != 0 && errno == ENOSPC)
        return errno_failure();
    std::uint64_t bytes = 0;
    if (auto err = copy_content(in, out, bytes)) return err;
    if (::fchmod(out, source.st_mode & 07777) != 0) return errno_failure();
    // The content reaches the disk before the name does; a full disk may say so only here.
    if (::fsync(out) != 0) return errno_failure();
    out_guard.fd = -1;
    if (::close(out) != 0) return errno_failure();
    if (auto err = overwrite ? errno_unless_zero(::rename(temporary.c_str(), place.c_str())) : rename_new(temporary, place))
        return err;
    out_guard.placed = true;
    sync_folder_of(place);
    if (copied) *copied = bytes;
    return std::nullopt;
}

Failure copy_link(const std::string& from, const std::string& to) {
    if (has_nul(from) || has_nul(to)) return std::string(kNulPathText);
    std::error_code ec;
    auto target = fs::read_symlink(from, ec);
    if (!ec) fs::create_symlink(target, to, ec);
    return failure_of(ec);
}

// ---- listing -------------------------------------------------------------------------------

namespace {

// Walks the folder; `each` gets the open folder and every entry but "." and "..".
template <typename Each>
Failure walk(const std::string& folder, Each each) {
    if (has_nul(folder)) return std::string(kNulPathText);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return errno_failure();
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        each(dir, *e);
    }
    ::closedir(dir);
    return std::nullopt;
}

} // namespace

Failure list_folder(const std::string& folder, std::vector<std::string>& names) {
    return walk(folder, [&](DIR*, const dirent& e) { names.emplace_back(e.d_name); });
}

Failure list_folder(const std::string& folder, std::vector<FolderEntry>& entries) {
    return walk(folder, [&](DIR* dir, const dirent& e) {
        FolderEntry entry;
        entry.name = e.d_name;
        unsigned char type = e.d_type;
        if (type == DT_UNKNOWN) {
            struct stat lst;
            if (::fstatat(::dirfd(dir), e.d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISLNK(lst.st_mode) ? DT_LNK : S_ISDIR(lst.st_mode) ? DT_DIR : S_ISREG(lst.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        entry.link = type == DT_LNK;
        if (type == DT_REG) {
            entry.kind = FileKind::Regular;
        } else if (type == DT_DIR) {
            entry.kind = FileKind::Directory;
        } else {
            struct stat st;
            if (::fstatat(::dirfd(dir), e.d_name, &st, 0) == 0) entry.kind = kind_of(st.st_mode);
            else if (!entry.link) entry.kind = FileKind::Other;
        }
        entries.push_back(std::move(entry));
    });
}

} // namespace trimlark::platform
