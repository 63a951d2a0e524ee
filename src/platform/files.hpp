// The file system as the commands use it. Paths are UTF-8 text (bytes on Linux); a path
// holding NUL is refused with kNulPathText and never reaches the system. Failures answer the
// system's error text ("No such file or directory (os error 2)"); none means success.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trimlark::platform {

using Failure = std::optional<std::string>; // the error text, or none on success

// ---- what is there -----------------------------------------------------------------------

enum class FileKind { Missing, Regular, Directory, Other };

struct FileInfo {
    FileKind kind = FileKind::Missing; // links followed; Missing also when it cannot be examined
    std::uint64_t size = 0;            // bytes, for a regular file
    std::int64_t modified_ns = 0;      // last change of the content, nanoseconds since 1970
    std::string error;                 // when Missing: why
};
FileInfo file_info(const std::string& path);

bool exists(const std::string& path);      // anything, links followed
bool link_exists(const std::string& path); // anything, a link counted itself (even a broken one)
bool is_directory(const std::string& path);
bool is_regular_file(const std::string& path);

// The absolute path with every link resolved; none when it does not exist.
std::optional<std::string> real_path(const std::string& path);
// The absolute path resolved as far as it exists, the rest kept as written ("." and ".."
// steps removed); none when it cannot be resolved.
std::optional<std::string> resolved_path(const std::string& path);

// A pipe, a socket or a device: reading one can wait for good or never end, so the host
// refuses to read it, or to hand it to a program, with "Not a regular file: <path>". None for
// a regular file, a folder (whose read fails with the system's text) or nothing at all.
Failure refuse_special_file(const std::string& path);

// ---- reading -----------------------------------------------------------------------------

// A file opened for reading. Every read of the host goes through here; the open never waits
// (a pipe without a writer) and refuses what refuse_special_file refuses.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    Failure open(const std::string& path);
    bool is_open() const { return handle_ >= 0; }
    std::uint64_t size() const { return size_; } // of a regular file when opened; 0 otherwise

    // Up to `n` bytes at `offset` into `out`; fewer at the end of the file.
    Failure read_at(std::uint64_t offset, std::size_t n, std::string& out);
    // Everything from the current position to the end, appended to `out`.
    Failure read_rest(std::string& out);

private:
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
};

struct FileContent {
    bool ok = false;
    std::string bytes;
    std::string error; // when !ok ("Is a directory (os error 21)")
};
FileContent read_file(const std::string& path);
// The same for text: bytes that are not UTF-8 fail with "stream did not contain valid UTF-8".
FileContent read_text_file(const std::string& path);

// ---- writing -----------------------------------------------------------------------------

// Creates or truncates the file and writes the bytes; not atomic. A pipe, a socket or a device
// at the path is refused, without waiting for a reader.
Failure write_file(const std::string& path, std::string_view bytes);

enum class FileMode { Plain, Executable };

// A file written under a temporary name beside its place and renamed over it once complete
// and on the disk, so a crash leaves the old content or the new, never a part. A link at the
// place is written through, as a plain write would, not replaced by a file. A replaced file
// keeps its permissions. The temporary is removed unless committed.
class AtomicFile {
public:
    explicit AtomicFile(std::string path, FileMode mode = FileMode::Plain);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    Failure open();
    Failure write(std::string_view bytes);
    Failure commit(); // flush to the disk, rename into place, flush the folder

private:
    std::string path_;
    FileMode mode_;
    std::string temporary_;
    std::intptr_t handle_ = -1;
    bool committed_ = false;
};

Failure write_file_atomically(const std::string& path, std::string_view bytes, FileMode mode = FileMode::Plain);

// A hidden name in `folder` for output that is renamed to `final_name` once complete:
// ".<final_name>.<process>-<n>.tmp", or with `keep_extension` ".<stem>.<process>-<n>.<ext>" so
// a program that picks its format by the extension (ffmpeg) writes the right one. Such names
// are never listed as snapshots, media or projects. The first call for a folder in a process
// removes the temporaries that killed hosts left there (clear_stale_temporaries).
std::string temporary_path(const std::string& folder, std::string_view final_name, bool keep_extension = false);

// temporary_path for the file `path` names, in its folder.
std::string temporary_beside(const std::string& path, bool keep_extension = false);

// Whether a name is one temporary_path makes (ending in .tmp, .png, .mp3 or .mp4), whoever
// made it and whether or not that host still runs.
bool is_temporary_name(std::string_view name);

// Once per folder in a process: removes the temporaries of hosts that no longer run. Only such
// names of this user whose process number no running process has: regular files, and folders
// that hold nothing but small files and empty folders (a project that was being made).
void clear_stale_temporaries(const std::string& folder);

// Renames a finished temporary file to `target` (replacing it), or removes it and answers the
// error, so a failed run never leaves a file that would count as complete.
Failure move_into_place(const std::string& temporary, const std::string& target);

// Flushes a file's content to the disk, so a name it is renamed to never shows less of it.
Failure sync_file(const std::string& path);

// The place a write to `path` lands: a link there is written through, as a plain write would.
std::string write_place(const std::string& path);

// ---- changing the tree -------------------------------------------------------------------

Failure make_folder(const std::string& path);  // one folder; an existing one is an error
Failure make_folders(const std::string& path); // with every missing parent; existing is fine
Failure rename_path(const std::string& from, const std::string& to);
// A rename that never replaces: anything at `to` fails it with "File exists (os error 17)".
Failure rename_new(const std::string& from, const std::string& to);
Failure remove_file(const std::string& path);  // a file or link, never a folder
Failure remove_all(const std::string& path);   // a folder with everything in it; none there is fine
// Copies the content and permission bits into a temporary beside the destination, every read
// and write checked, flushed to the disk and renamed into place: the destination is either as
// it was or the whole copy, never a part. `overwrite` replaces a file at the destination (never
// the source itself); a link there is written through. `copied` gets the number of bytes.
Failure copy_file(const std::string& from, const std::string& to, bool overwrite, std::uint64_t* copied = nullptr);
// Makes `to` a link with the target of the link `from`.
Failure copy_link(const std::string& from, const std::string& to);

// ---- listing -----------------------------------------------------------------------------

struct FolderEntry {
    std::string name;
    FileKind kind = FileKind::Missing; // links followed
    bool link = false;                 // the entry itself is a link
};

// The entries of a folder in the system's order, without "." and "..". The failure is the
// folder's that cannot be opened; one while reading ends the list.
Failure list_folder(const std::string& folder, std::vector<std::string>& names);
Failure list_folder(const std::string& folder, std::vector<FolderEntry>& entries);

} // namespace trimlark::platform
