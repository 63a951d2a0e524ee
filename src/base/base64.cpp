/*
 * Converts bytes to Base64 text and back, with one alphabet string serving both directions.
 * Encoding writes straight into the grown output string, three bytes to four symbols. Decoding
 * looks symbols up in a reverse table built from that alphabet, handles full quads quickly, then
 * takes the last block of one to eight symbols separately, because padding and leftover bits can
 * occur only there. Each failure clears the partial bytes and leaves ok false.
 */
#include "base/base64.hpp"

#include <array>
#include <cstdint>

namespace trimlark {

static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static constexpr unsigned char kInvalid = 0xFF;

// Built once on first use; the static local makes that initialisation thread-safe. '=' is not in
// the alphabet, so it maps to kInvalid like any foreign byte.
static const std::array<unsigned char, 256>& decode_table() {
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t;
        t.fill(kInvalid);
        for (unsigned i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
        return t;
    }();
    return table;
}

// `in` must not view `out`'s own memory, since the resize may move it.
void base64_encode_append(std::string_view in, std::string& out) {
    size_t start = out.size();
    // Rounds up to whole quads: 1 to 3 bytes add 4 characters, 4 bytes add 8.
    out.resize(start + (in.size() + 2) / 3 * 4);
    char* o = out.data() + start;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size(), i = 0;
    for (; i + 3 <= n; i += 3) {
        unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One byte gives two symbols, the second filled up with four zero bits: "A" (65) becomes 16,
    // 16, so "QQ==".
    if (n - i == 1) {
        unsigned v = p[i] << 16;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
        unsigned v = (p[i] << 16) | (p[i + 1] << 8);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = '=';
    }
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    base64_encode_append(bytes, out);
    return out;
}

static std::string invalid_byte(size_t offset, unsigned char b) {
    return "Invalid byte " + std::to_string(b) + ", offset " + std::to_string(offset) + ".";
}

Base64Result base64_decode(std::string_view in) {
    const auto& table = decode_table();
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size();
    Base64Result r;
    if (n == 0) {
        r.ok = true;
        return r;
    }
    // A length that leaves one symbol over can never decode; a bad last byte (a trailing
    // line break, say) is reported as such.
    size_t rem8 = n % 8;
    if (rem8 == 1 || rem8 == 5) {
        unsigned char last = p[n - 1];
        r.error = last != '=' && table[last] == kInvalid ? invalid_byte(n - 1, last)
                                                          : "Encoded text cannot have a 6-bit remainder.";
        return r;
    }
    // Everything before the last block of up to eight symbols holds no padding.
    size_t suffix = (n - 1) / 8 * 8;
    // Room for the largest result, six bytes from the last block. `o` points into this buffer, so
    // it must not be resized again until the output is written.
    r.bytes.resize(suffix / 4 * 3 + 6);
    auto* o = reinterpret_cast<unsigned char*>(r.bytes.data());
    for (size_t i = 0; i < suffix; i += 4) {
        unsigned char a = table[p[i]], b = table[p[i + 1]], c = table[p[i + 2]], d = table[p[i + 3]];
        // Valid values stay below 64, so a set top bit in the OR means at least one bad symbol;
        // the loop then finds the first for the message.
        if ((a | b | c | d) == kInvalid || ((a | b | c | d) & 0xC0)) {
            for (size_t k = i; k < i + 4; ++k)
                if (table[p[k]] == kInvalid) {
                    r.bytes.clear();
                    r.error = invalid_byte(k, p[k]);
                    return r;
                }
        }
        unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
        *o++ = static_cast<unsigned char>(v >> 16);
        *o++ = static_cast<unsigned char>(v >> 8);
        *o++ = static_cast<unsigned char>(v);
    }

    std::uint64_t bits = 0;
    size_t morsels = 0, padding = 0, first_pad = 0;
    unsigned char last_symbol = 0;
    for (size_t i = 0; suffix + i < n; ++i) {
        unsigned char b = p[suffix + i];
        if (b == '=') {
            // Padding after fewer than two symbols of a quad.
            if (i % 4 < 2) {
                r.bytes.clear();
                // With earlier padding the first '=' is blamed: "QQ======" fails at index 4 but
                // reports offset 2.
                r.error = invalid_byte(suffix + (padding > 0 ? first_pad : i), b);
                return r;
            }
            if (padding == 0) first_pad = i;
            ++padding;
            continue;
        }
        if (padding > 0) { // symbols after padding
            r.bytes.clear();
            r.error = invalid_byte(suffix + first_pad, '=');
            return r;
        }
        unsigned char m = table[b];
        if (m == kInvalid) {
            r.bytes.clear();
            r.error = invalid_byte(suffix + i, b);
            return r;
        }
        last_symbol = b;
        // Symbols are packed from the top bit down: the first shifts by 58, an eighth by 16.
        bits |= static_cast<std::uint64_t>(m) << (64 - (morsels + 1) * 6);
        ++morsels;
    }
    if ((padding + morsels) % 4 != 0) {
        r.bytes.clear();
        r.error = "Invalid padding";
        return r;
    }
    unsigned ready_bits = 0;
    switch (morsels) {
    case 0: ready_bits = 0; break;
    case 2: ready_bits = 8; break;
    case 3: ready_bits = 16; break;
    case 4: ready_bits = 24; break;
    case 6: ready_bits = 32; break;
    case 7: ready_bits = 40; break;
    case 8: ready_bits = 48; break;
    default: // caught above as bad padding or length
        r.bytes.clear();
        r.error = "Invalid padding";
        return r;
    }
    // Selects the bits below the last whole byte, which must be zero so that each byte string has
    // a single encoding. "QQ==" passes; "QR==" leaves a 1 there and is refused with symbol 82,
    // offset 1.
    std::uint64_t mask = ready_bits == 0 ? ~0ULL : (~0ULL >> ready_bits);
    if (bits & mask) {
        r.bytes.clear();
        r.error = "Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                  std::to_string(suffix + morsels - 1) + ".";
        return r;
    }
    for (unsigned k = 0; k < ready_bits / 8; ++k) *o++ = static_cast<unsigned char>(bits >> (56 - k * 8));
    // Trims the spare room: "QQ==" reserved six bytes and keeps one.
    r.bytes.resize(static_cast<size_t>(o - reinterpret_cast<unsigned char*>(r.bytes.data())));
    r.ok = true;
    return r;
}

} // namespace trimlark
