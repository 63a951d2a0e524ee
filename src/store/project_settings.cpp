// projectConfig.json: a strict reader with positions, and the two writers.
// The reader is hand-written: duplicate keys must be refused, unknown values skipped at any
// depth, and every message must carry the line and column of the fault.
#include "base/json_messages.hpp"
#include "base/numbers.hpp"
#include "project_settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

namespace trimlark {

// ---------------------------------------------------------------------------------------
// Writers

namespace {

// Writes the fields in the order of kProjectSettingsFields, the table the reader also works from.
// A field added there is therefore both written and required: a text saved without it is then
// refused with "missing field". The two forms differ only in white space, and the pretty one ends
// at the brace, without a newline.
std::string encode(const ProjectSettings& s, bool pretty) {
    const char* open = pretty ? "{\n  " : "{";
    const char* between = pretty ? ",\n  " : ",";
    const char* colon = pretty ? ": " : ":";
    const char* close = pretty ? "\n}" : "}";
    std::string out = open;
    bool first = true;
    for (const auto& field : kProjectSettingsFields) {
        if (!first) out += between;
        first = false;
        out += '"';
        // The key goes out without escaping, so a key in the table must not contain quotation
        // marks, backslashes or control characters.
        out += field.key;
        out += '"';
        out += colon;
        // The table holds pointers to members of different types; the visit picks the writer for
        // the type at compile time. Whatever is neither a string nor a 32-bit unsigned number ends
        // in the last branch, so a new field type needs a branch of its own here and in
        // read_field.
        std::visit(
            [&](auto member) {
                const auto& value = s.*member;
                using Value = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, std::string>) append_json_string(out, value);
                else if constexpr (std::is_same_v<Value, std::uint32_t>) out += std::to_string(value);
                else out += fps_text(value);
            },
            field.member);
    }
    out += close;
    return out;
}

} // namespace

std::string encode_project_settings_file(const ProjectSettings& s) { return encode(s, true); }
std::string encode_project_settings_result(const ProjectSettings& s) { return encode(s, false); }

// ---------------------------------------------------------------------------------------
// Reader

namespace {

// Thrown by the reader at the first fault and caught in decode_project_settings_text. It carries
// only a byte offset; line and column are counted once, when the message is made.
struct TextFault {
    std::string message;
    std::size_t index; // byte offset the position is reported at
};

// A scalar as the reader found it, for the field rules and the refusal texts.
struct Scalar {
    // Tells which one of the members below holds the value; the others keep their defaults.
    // read_number uses Signed just for negative whole numbers, so 5 is Unsigned, -5 is Signed and
    // 5.0 is Float.
    enum Kind { Null, Bool, Unsigned, Signed, Float, String } kind = Null;
    bool b = false;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    std::string s;

    // Keeps the kind as a JSON type, so that the refusal text can name what was found. Each branch
    // must return its own member for that reason.
    nlohmann::json as_json() const {
        switch (kind) {
        case Null: return nullptr;
        case Bool: return b;
        case Unsigned: return u;
        case Signed: return i;
        case Float: return f;
        case String: return s;
        }
        return nullptr;
    }
};

// A single pass over the text with one cursor, i_. Each read method starts at the cursor and
// leaves it just after what it took; the first fault throws, so no method has to report or undo a
// half-done read. One Reader serves one call of document().
class Reader {
public:
    explicit Reader(const std::string& text) : t_(text) {}

    // The record may be an object with named fields or an array with the fields in table order.
    // After it only white space may follow, so `{...} x` is refused although the record itself was
    // complete.
    ProjectSettings document() {
        int c = peek_ws();
        if (c < 0) peek_fail("EOF while parsing a value");
        ProjectSettings s;
        if (c == '{') {
            ++i_;
            read_object(s);
        } else if (c == '[') {
            ++i_;
            read_array(s);
        } else {
            wrong_type("struct ProjectSettings");
        }
        if (peek_ws() >= 0) peek_fail("trailing characters");
        return s;
    }

private:
    // A reference, not a copy: the text must outlive the reader.
    const std::string& t_;
    // Offset of the next unread byte. It may equal t_.size(), which peek() answers with -1.
    std::size_t i_ = 0;

    [[noreturn]] void fail_at(std::size_t index, std::string message) { throw TextFault{std::move(message), index}; }
    // Faults found while looking at the next byte are placed after it.
    [[noreturn]] void peek_fail(std::string message) { fail_at(std::min(t_.size(), i_ + 1), std::move(message)); }
    // For faults found after the cursor has moved past the bad byte. Offset i_ then gives that
    // byte's column counted from 1, the same as peek_fail gives for a byte not yet taken. Mixing
    // the two up shifts the reported column by one.
    [[noreturn]] void fail_here(std::string message) { fail_at(i_, std::move(message)); }

    // The cast to unsigned char keeps a byte 0xFF apart from the -1 that means the end of the
    // text.
    int peek() const { return i_ < t_.size() ? static_cast<unsigned char>(t_[i_]) : -1; }
    // Moves the cursor past JSON's four white space characters before looking, so a following ++i_
    // takes exactly the byte that was answered.
    int peek_ws() {
        while (i_ < t_.size()) {
            char c = t_[i_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++i_;
        }
        return peek();
    }

    // --- objects and arrays of the record

    void read_object(ProjectSettings& s) {
        // One mark for each table entry: it catches a second occurrence, and after the closing
        // brace it shows which fields never came.
        bool seen[kProjectSettingsFieldCount] = {};
        bool first = true;
        for (;;) {
            int c = peek_ws();
            if (c < 0) peek_fail("EOF while parsing an object");
            if (c == '}') {
                ++i_;
                break;
            }
            if (!first) {
                if (c != ',') peek_fail("expected `,` or `}`");
                ++i_;
                // After a comma a key must follow. The closing brace is tested here because the
                // check at the top of the loop would accept `{"a":1,}` as finished.
                c = peek_ws();
                if (c == '}') peek_fail("trailing comma");
                if (c < 0) peek_fail("EOF while parsing a value");
            }
            first = false;
            if (c != '"') peek_fail("key must be a string");
            ++i_;
            std::string key = read_string_body();
            // The field count serves as "not found"; a key that matches no table entry keeps it,
            // and its value is skipped below.
            std::size_t field = kProjectSettingsFieldCount;
            for (std::size_t k = 0; k < kProjectSettingsFieldCount; ++k)
                if (key == kProjectSettingsFields[k].key) field = k;
            bool known = field < kProjectSettingsFieldCount;
            // Tested before the colon is read, so the fault is placed right after the repeated
            // key. Unknown keys have no mark and may repeat.
            if (known && seen[field])
                fail_here(std::string("duplicate field `") + kProjectSettingsFields[field].key + "`");
            read_colon();
            if (known) {
                read_field(s, kProjectSettingsFields[field]);
                seen[field] = true;
            } else {
                skip_value();
            }
        }
        // Runs in table order, not text order: with several fields missing, the message names the
        // first one in the table, at the position after the closing brace.
        for (std::size_t k = 0; k < kProjectSettingsFieldCount; ++k)
            if (!seen[k]) fail_here(std::string("missing field `") + kProjectSettingsFields[k].key + "`");
    }

    // Reads the fields by position, so the order of the table is part of this format. Each one is
    // required and nothing may follow the last.
    void read_array(ProjectSettings& s) {
        for (std::size_t k = 0; k < kProjectSettingsFieldCount; ++k) {
            int c = peek_ws();
            if (c < 0) peek_fail("EOF while parsing a list");
            // Tested before the comma, so a list that stops early reports its length: `]` after
            // two elements gives "invalid length 2".
            if (c == ']') {
                ++i_;
                fail_here("invalid length " + std::to_string(k) + ", expected struct ProjectSettings with " +
                          std::to_string(kProjectSettingsFieldCount) + " elements");
            }
            if (k > 0) {
                if (c != ',') peek_fail("expected `,` or `]`");
                ++i_;
                c = peek_ws();
                if (c == ']') peek_fail("trailing comma");
                if (c < 0) peek_fail("EOF while parsing a value");
            }
            read_field(s, kProjectSettingsFields[k]);
        }
        int c = peek_ws();
        if (c == ']') {
            ++i_;
            return;
        }
        if (c == ',') {
            ++i_;
            // Skipping the white space first places the fault at the byte after the comma, whether
            // that is a bracket or a surplus element.
            if (peek_ws() == ']') peek_fail("trailing comma");
            peek_fail("trailing characters");
        }
        if (c < 0) peek_fail("EOF while parsing a list");
        peek_fail("trailing characters");
    }

    void read_colon() {
        int c = peek_ws();
        if (c == ':') {
            ++i_;
            return;
        }
        if (c < 0) peek_fail("EOF while parsing an object");
        peek_fail("expected `:`");
    }

    // --- field rules

    void read_field(ProjectSettings& s, const ProjectSettingsField& field) {
        std::visit(
            [&](auto member) {
                using Value = std::remove_reference_t<decltype(s.*member)>;
                if constexpr (std::is_same_v<Value, std::string>) s.*member = read_text_field();
                else if constexpr (std::is_same_v<Value, std::uint32_t>) s.*member = read_u32_field();
                else s.*member = read_f32_field();
            },
            field.member);
    }

    std::string read_text_field() {
        int c = peek_ws();
        if (c == '"') {
            ++i_;
            return read_string_body();
        }
        wrong_type("a string");
    }

    // Takes whole numbers from 0 to 4294967295. A whole number outside that, such as 5000000000 or
    // -1, is an invalid value; 30.0 is an invalid type because its form makes it a float. So is a
    // whole number too large for 64 bits, which read_number also hands over as Float.
    std::uint32_t read_u32_field() {
        int c = peek_ws();
        if (c == '-' || (c >= '0' && c <= '9')) {
            Scalar n = read_number();
            if (n.kind == Scalar::Unsigned) {
                if (n.u <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n.u);
                fail_here(invalid_value(n.as_json(), "u32"));
            }
            if (n.kind == Scalar::Signed) fail_here(invalid_value(n.as_json(), "u32"));
            fail_here(invalid_type(n.as_json(), "u32"));
        }
        wrong_type("u32");
    }

    float read_f32_field() {
        int c = peek_ws();
        if (c == '-' || (c >= '0' && c <= '9')) {
            Scalar n = read_number();
            // Whole numbers are accepted as well: 30 and 30.0 both give 30.0f. The default branch
            // is the Float case.
            switch (n.kind) {
            case Scalar::Unsigned: return static_cast<float>(n.u);
            case Scalar::Signed: return static_cast<float>(n.i);
            default: return static_cast<float>(n.f);
            }
        }
        wrong_type("f32");
    }

    // Reads the value that is not of the wanted kind, to name it in the refusal.
    [[noreturn]] void wrong_type(const char* expected) {
        int c = peek_ws();
        if (c < 0) peek_fail("EOF while parsing a value");
        if (c == '[') fail_here(invalid_type(nlohmann::json::array(), expected));
        if (c == '{') fail_here(invalid_type(nlohmann::json::object(), expected));
        Scalar found;
        if (c == 'n') {
            read_ident("null");
        } else if (c == 't') {
            read_ident("true");
            found.kind = Scalar::Bool, found.b = true;
        } else if (c == 'f') {
            read_ident("false");
            found.kind = Scalar::Bool, found.b = false;
        } else if (c == '"') {
            ++i_;
            found.kind = Scalar::String, found.s = read_string_body();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            found = read_number();
        } else {
            peek_fail("expected value");
        }
        fail_here(invalid_type(found.as_json(), expected));
    }

    // --- scalars

    void read_ident(const char* word) {
        // Starts again at the first letter, which the caller has seen but not taken. The cursor
        // moves before the comparison, so the fault is placed after the letter that differs.
        for (const char* p = word; *p; ++p) {
            if (i_ >= t_.size()) fail_here("EOF while parsing a value");
            if (t_[i_++] != *p) fail_here("expected ident");
        }
    }

    // Checks the number's form and leaves i_ after it; answers where the fraction and
    // exponent parts were found.
    void scan_number(bool& has_fraction_or_exponent) {
        has_fraction_or_exponent = false;
        if (peek() == '-') ++i_;
        int c = peek();
        if (c < 0) fail_here("EOF while parsing a value");
        if (c == '0') {
            ++i_;
            // JSON allows no leading zeros: 0 and 0.5 pass, 01 is refused at the 1.
            int d = peek();
            if (d >= '0' && d <= '9') peek_fail("invalid number");
        } else if (c >= '1' && c <= '9') {
            while (peek() >= '0' && peek() <= '9') ++i_;
        } else {
            ++i_;
            fail_here("invalid number");
        }
        // At least one digit must follow a point or an exponent sign, so `1.` and `1e+` are
        // refused.
        auto digits_required = [&] {
            int d = peek();
            if (d < 0) peek_fail("EOF while parsing a value");
            if (d < '0' || d > '9') peek_fail("invalid number");
            while (peek() >= '0' && peek() <= '9') ++i_;
        };
        if (peek() == '.') {
            has_fraction_or_exponent = true;
            ++i_;
            digits_required();
        }
        if (peek() == 'e' || peek() == 'E') {
            has_fraction_or_exponent = true;
            ++i_;
            if (peek() == '+' || peek() == '-') ++i_;
            digits_required();
        }
    }

    // Tries the exact integer kinds first and falls back to double. 18446744073709551615 still
    // fits as Unsigned; one more overflows the 64-bit parse and becomes Float. scan_number has
    // already checked the form, so a failed integer parse here can only mean a range problem.
    Scalar read_number() {
        std::size_t start = i_;
        bool floating = false;
        scan_number(floating);
        const char* b = t_.data() + start;
        const char* e = t_.data() + i_;
        Scalar n;
        if (!floating) {
            if (*b != '-') {
                auto r = std::from_chars(b, e, n.u);
                if (r.ec == std::errc()) {
                    n.kind = Scalar::Unsigned;
                    return n;
                }
            } else {
                std::uint64_t magnitude = 0;
                auto r = std::from_chars(b + 1, e, magnitude);
                // The sign is parsed apart so that the magnitude can reach 2^63, one more than a
                // positive signed 64-bit number can hold.
                if (r.ec == std::errc() && magnitude != 0 && magnitude <= (std::uint64_t(1) << 63)) {
                    n.kind = Scalar::Signed;
                    // Negating 2^63 as a signed number would overflow, so the lowest value is
                    // written directly.
                    n.i = magnitude == (std::uint64_t(1) << 63) ? std::numeric_limits<std::int64_t>::min()
                                                                 : -static_cast<std::int64_t>(magnitude);
                    return n;
                }
                // "-0" and whole numbers below the 64-bit range are read as floating point.
            }
        }
        n.kind = Scalar::Float;
        auto r = std::from_chars(b, e, n.f);
        if (r.ec == std::errc::result_out_of_range) {
            // from_chars gives the same error for too large and too small and leaves n.f alone, so
            // the text itself must decide. A number too small keeps its sign: -1e-400 becomes
            // -0.0.
            if (overflows(b, e)) fail_here("number out of range");
            n.f = *b == '-' ? -0.0 : 0.0;
        } else if (!std::isfinite(n.f)) {
            fail_here("number out of range");
        }
        return n;
    }

    // Out of range: too large (a fault) or too small (it reads as zero).
    static bool overflows(const char* b, const char* e) {
        if (*b == '-') ++b;
        // Decimal exponent of the first non-zero digit, then the written exponent added.
        bool found = false;
        long long int_digits = 0;
        const char* p = b;
        // Leading zeros do not count; from the first non-zero digit on, zeros do. 120 gives three
        // digits, hence exponent 2 for the first.
        for (; p < e && *p >= '0' && *p <= '9'; ++p)
            if (found || *p != '0') found = true, ++int_digits;
        long long pos = int_digits - 1;
        if (p < e && *p == '.') {
            ++p;
            long long k = 0;
            for (; p < e && *p >= '0' && *p <= '9'; ++p) {
                ++k;
                if (!found && *p != '0') found = true, pos = -k;
            }
        }
        long long exponent = 0;
        if (p < e && (*p == 'e' || *p == 'E')) {
            ++p;
            bool neg = false;
            if (*p == '+' || *p == '-') neg = *p++ == '-';
            // The cap keeps a very long exponent from overflowing the sum while it is built.
            for (; p < e; ++p) exponent = std::min<long long>(exponent * 10 + (*p - '0'), 1'000'000'000);
            if (neg) exponent = -exponent;
        }
        return found && pos + exponent > 0;
    }

    // Uses the shortest form for the code point: 0x20AC becomes E2 82 AC. Surrogates must be
    // joined or refused before the call, as this does not check for them.
    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Takes exactly four hexadecimal digits in either letter case and leaves the cursor after
    // them. Range and surrogate rules are left to the caller.
    std::uint32_t read_hex4() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (i_ >= t_.size()) fail_here("EOF while parsing a string");
            char c = t_[i_++];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) fail_here("invalid escape");
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        return v;
    }

    // After the opening quotation mark; leaves i_ after the closing one.
    std::string read_string_body() {
        std::string out;
        for (;;) {
            if (i_ >= t_.size()) fail_here("EOF while parsing a string");
            // Unsigned, so that bytes from 0x80 up are not taken for control characters below;
            // they are copied unchanged. A raw tab or line break is refused and has to be written
            // as an escape.
            unsigned char c = static_cast<unsigned char>(t_[i_++]);
            if (c == '"') return out;
            if (c < 0x20) fail_here("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (i_ >= t_.size()) fail_here("EOF while parsing a string");
            char e = t_[i_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t cp = read_hex4();
                if (cp >= 0xDC00 && cp <= 0xDFFF) fail_here("lone leading surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (i_ + 1 >= t_.size() || t_[i_] != '\\' || t_[i_ + 1] != 'u') {
                        if (i_ < t_.size()) ++i_;
                        fail_here("unexpected end of hex escape");
                    }
                    i_ += 2;
                    std::uint32_t low = read_hex4();
                    if (low < 0xDC00 || low > 0xDFFF) fail_here("lone leading surrogate in hex escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default: fail_here("invalid escape");
            }
        }
    }

    // --- any value, discarded; nesting is followed with a stack, not recursion

    void skip_value() {
        // One character for each container still open, innermost last. It tells whether the next
        // element needs a key and which bracket may close.
        std::vector<char> open;
        for (;;) {
            int c = peek_ws();
            if (c < 0) peek_fail("EOF while parsing a value");
            bool opened = false;
            if (c == 'n') {
                read_ident("null");
            } else if (c == 't') {
                read_ident("true");
            } else if (c == 'f') {
                read_ident("false");
            } else if (c == '"') {
                ++i_;
                read_string_body();
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                bool ignored;
                scan_number(ignored);
            } else if (c == '[') {
                ++i_;
                // An empty container is a finished value, so it is never pushed and goes straight
                // to the closing step below.
                if (peek_ws() == ']') {
                    ++i_;
                } else {
                    open.push_back('[');
                    opened = true;
                }
            } else if (c == '{') {
                ++i_;
                int d = peek_ws();
                if (d == '}') {
                    ++i_;
                } else {
                    if (d < 0) peek_fail("EOF while parsing an object");
                    if (d != '"') peek_fail("key must be a string");
                    ++i_;
                    // The first key and its colon are taken before the container is pushed, as
                    // later ones are after a comma. The outer loop can therefore expect a value on
                    // each turn.
                    read_string_body();
                    read_colon();
                    open.push_back('{');
                    opened = true;
                }
            } else {
                peek_fail("expected value");
            }
            if (opened) continue;
            // After a value: close what ends here, or step to the next element.
            for (;;) {
                // Returns before looking further, so the comma or brace after the skipped value is
                // left for read_object.
                if (open.empty()) return;
                int d = peek_ws();
                if (open.back() == '[') {
                    if (d == ']') {
                        ++i_;
                        open.pop_back();
                        continue;
                    }
                    if (d == ',') {
                        ++i_;
                        if (peek_ws() == ']') peek_fail("trailing comma");
                        break;
                    }
                    if (d < 0) peek_fail("EOF while parsing a list");
                    peek_fail("expected `,` or `]`");
                }
                if (d == '}') {
                    ++i_;
                    open.pop_back();
                    continue;
                }
                if (d == ',') {
                    ++i_;
                    int k = peek_ws();
                    if (k == '}') peek_fail("trailing comma");
                    if (k < 0) peek_fail("EOF while parsing a value");
                    if (k != '"') peek_fail("key must be a string");
                    ++i_;
                    read_string_body();
                    read_colon();
                    break;
                }
                if (d < 0) peek_fail("EOF while parsing an object");
                peek_fail("expected `,` or `}`");
            }
        }
    }
};

} // namespace

// Answers either the settings or one message with the position; text faults do not leave as
// exceptions. Settings filled before a fault are dropped with the reader's frame, so a caller
// never gets a partly read record.
ProjectSettingsOrMessage decode_project_settings_text(const std::string& text) {
    try {
        return Reader(text).document();
    } catch (const TextFault& f) {
        std::size_t line = 1, line_start = 0;
        // Lines count from 1, columns in bytes, not characters. In `{"a" 1}` the missing colon is
        // noticed at the 1, offset 5; peek_fail reports 6, giving column 6. When the text ends
        // right after a line break, the position is column 0 of the next line.
        for (std::size_t k = 0; k < f.index && k < text.size(); ++k)
            if (text[k] == '\n') ++line, line_start = k + 1;
        return f.message + " at line " + std::to_string(line) + " column " + std::to_string(f.index - line_start);
    }
}

} // namespace trimlark
