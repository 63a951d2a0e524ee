// Refusal texts more than one folder answers with.
#pragma once

namespace trimlark {

// A path holding NUL is never handed to the system: the call would act on a shorter path.
inline constexpr const char* kNulPathText = "file name contained an unexpected NUL byte";
// The same for a program's path, arguments or environment.
inline constexpr const char* kNulArgumentText = "nul byte found in provided data";
// A program looked for in the executable's folder and on PATH and found in neither.
inline constexpr const char* kProgramNotFound = "program not found";

} // namespace trimlark
