// Running external programs (ffprobe, ffmpeg, yt-dlp) and waiting for them.
//
//   auto path = media::find_program("ffprobe");          // nullopt: kProgramNotFound
//   media::ProcessResult r = media::run_program("ffprobe", {"-v", "error", file});
//   if (!r.started) return Reply::fail(r.start_error);
//   use r.out / r.err (raw bytes), r.exit_code (none when a signal ended it)
//
// Programs get the arguments as an array, never through a shell; standard input is
// /dev/null; both outputs are captured whole (a run whose output cannot be read to its end
// fails, with nothing of it kept); the host's environment and working folder are inherited
// unless RunOptions says otherwise. Safe to call from any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trimlark::media {

inline constexpr const char* kProgramNotFound = "program not found";
// A NUL byte would silently cut an argument short in the C calls.
inline constexpr const char* kNulArgumentText = "nul byte found in provided data";

// The folder of the running executable (from /proc/self/exe), or the OS error text.
struct ExeFolder {
    std::optional<std::string> folder;
    std::string error;
};
ExeFolder executable_folder();

// Looks for an executable regular file named `name`: first in the executable's own folder,
// then in each absolute PATH entry in order. Empty and relative entries are skipped: the
// current folder is never searched. No extension is added.
std::optional<std::string> find_program(std::string_view name);

struct RunOptions {
    std::string working_folder;                                   // empty: the host's
    std::vector<std::pair<std::string, std::string>> extra_env;   // added or replacing
};

struct ProcessResult {
    bool started = false;           // and both outputs were read to their end
    std::string start_error;        // when !started: kProgramNotFound or "<message> (os error N)"
    std::optional<int> exit_code;   // none when the program was ended by a signal
    std::string out;                // standard output, bytes as written
    std::string err;                // standard error, bytes as written
};

// Runs the program at `program_path` (absolute) and waits for its end and both outputs.
ProcessResult run_capture(const std::string& program_path, const std::vector<std::string>& args,
                          const RunOptions& options = {});

// find_program(name), then run_capture; a missing program gives kProgramNotFound.
ProcessResult run_program(std::string_view name, const std::vector<std::string>& args,
                          const RunOptions& options = {});

} // namespace trimlark::media
