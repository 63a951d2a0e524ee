/*
 * Reads a whole file, then passes it on only if it is UTF-8.
 */
#include "platform/files.hpp"

#include "base/utf8.hpp"

namespace trimlark::platform {

FileContent read_text_file(const std::string& path) {
    FileContent c = read_file(path);
    if (c.ok && !is_valid_utf8(c.bytes)) {
        c.ok = false;
        // As in read_file, a failed result holds no bytes.
        c.bytes.clear();
        c.error = "stream did not contain valid UTF-8";
    }
    return c;
}

} // namespace trimlark::platform
