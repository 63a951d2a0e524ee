// The relay of an exporter program's progress lines to the page.
#pragma once
#include "base/events.hpp"
#include "platform/process.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace trimlark::media {

// The percentage of one standard-error line: trimmed, holding "PERCENT:", the text after the
// last one an unsigned 32-bit number ("+7" reads, " 5", "5%", "-1" do not).
std::optional<std::uint32_t> progress_of_line(std::string_view line);

// Until the exporter ends: each progress line becomes the console line "Progresso Real: N%"
// and the event "export-progress" N; the end prints its exit code.
void watch_export_progress(std::shared_ptr<platform::ChildEvents> events, EventSink& app);

// The abort of an export also stops an assembly under way: its ffmpeg runs are killed, the
// partial video is removed and the assembly answers kAssemblyCancelled. True when one ran.
bool cancel_running_assemblies();
inline constexpr const char* kAssemblyCancelled = "Exportação cancelada";

} // namespace trimlark::media
