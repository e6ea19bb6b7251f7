/*
 * Converts text between character sets with iconv in two ways. convert_text runs a whole string
 * through a converter, kept open for the first few pairs of sets, and puts the substitute in for a
 * byte that does not convert. sjis_char looks up single characters in a table whose entries are
 * filled on first use through convert_piece; append_sjis_as_utf8 builds its text from these and
 * drops bytes that do not convert.
 */
#include "platform/convert.h"

#include <cerrno>
#include <cstring>

#include "platform/sjis.h"

// *out_len is the room at out on entry and the length written on success; on failure it keeps its
// value and errno holds the reason.
bool convert_piece(iconv_t cd, const char* in, size_t n, char* out, size_t* out_len) {
    char* src = const_cast<char*>(in);
    size_t src_left = n;
    char* dst = out;
    size_t dst_left = *out_len;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) return false;
    if (src_left != 0) {
        errno = EINVAL;
        return false;
    }
    // Flush any shift state (none for the sets used here, but harmless).
    if (iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1)) return false;
    *out_len -= dst_left;
    return true;
}

namespace {

// Converters stay open for the life of the process; a pair beyond the first
// few is opened for one call.
struct Converter {
    iconv_t cd;
    bool cached;
};

Converter converter(const char* to, const char* from) {
    struct Open {
        std::string to, from;
        iconv_t cd;
    };
    constexpr int KEPT = 8;
    static Open open[KEPT];
    static int used = 0;
    for (int i = 0; i < used; ++i) {
        if (open[i].to == to && open[i].from == from) {
            // An earlier text may have left the shared descriptor in the middle of a shift state.
            iconv(open[i].cd, nullptr, nullptr, nullptr, nullptr);
            return Converter{open[i].cd, true};
        }
    }
    iconv_t cd = iconv_open(to, from);
    // With cached false the descriptor belongs to the one call, and convert_text closes it.
    if (cd == NO_ICONV || used == KEPT) return Converter{cd, false};
    open[used++] = Open{to, from, cd};
    return Converter{cd, true};
}

}  // namespace

bool convert_text(const char* to, const char* from, const std::string& in, std::string* out, const char* substitute) {
    const Converter c = converter(to, from);
    out->clear();
    if (c.cd == NO_ICONV) return false;
    bool whole = true;
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
        char buf[4096];
        char* dst = buf;
        size_t room = sizeof buf;
        const size_t r = iconv(c.cd, &src, &left, &dst, &room);
        out->append(buf, static_cast<size_t>(dst - buf));
        // E2BIG only means that buf is full: its bytes are already appended and the loop goes on
        // from src. A character cut off at the end of the input gives EINVAL and is replaced byte
        // by byte, like an invalid one.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            whole = false;  // one byte that does not convert
            *out += substitute;
            ++src;
            --left;
        }
    }
    if (!c.cached) iconv_close(c.cd);
    return whole;
}

bool sjis_to_utf8(const std::string& sjis, std::string* utf8) { return convert_text("UTF-8", "CP932", sjis, utf8); }

bool utf8_to_sjis(const std::string& utf8, std::string* sjis) { return convert_text("CP932", "UTF-8", utf8, sjis); }

namespace {

// Index 0..255: the single-byte characters; 256 + lead * 256 + trail: the
// double-byte ones (most entries never asked for).
struct Entry {
    bool known;
    SjisChar c;
};
Entry table[256 + 0x10000];

void fill(Entry* e, const char* bytes, size_t n) {
    // Set before the attempt, so that a character that fails is not tried again.
    e->known = true;
    static iconv_t to_utf8 = iconv_open("UTF-8", "CP932");
    static iconv_t to_sjis = iconv_open("CP932", "UTF-8");
    size_t len = sizeof e->c.utf8;
    if (to_utf8 == NO_ICONV || !convert_piece(to_utf8, bytes, n, e->c.utf8, &len)) return;
    e->c.converts = true;
    e->c.len = static_cast<uint8_t>(len);
    char back[4];
    size_t back_len = sizeof back;
    // CP932 has several codes for some characters, and only one of them comes back from Unicode;
    // the others convert but do not round-trip.
    e->c.round_trips = to_sjis != NO_ICONV && convert_piece(to_sjis, e->c.utf8, len, back, &back_len) &&
                       back_len == n && memcmp(back, bytes, n) == 0;
}

}  // namespace

const SjisChar& sjis_char(uint8_t lead, uint8_t b) {
    // Lead 0 selects the single bytes; 82 A0 lies at 256 + 0x82A0 = 33696.
    Entry& e = lead == 0 ? table[b] : table[256 + (lead << 8 | b)];
    if (!e.known) {
        const char bytes[2] = {static_cast<char>(lead == 0 ? b : lead), static_cast<char>(b)};
        fill(&e, bytes, lead == 0 ? 1 : 2);
    }
    return e.c;
}

bool append_sjis_as_utf8(const char* sjis, size_t n, std::string* out) {
    bool whole = true;
    size_t i = 0;
    while (i < n) {
        const size_t len = sjis_char_length(sjis + i, n - i);
        const auto a = static_cast<uint8_t>(sjis[i]);
        const SjisChar& c = len == 2 ? sjis_char(a, static_cast<uint8_t>(sjis[i + 1])) : sjis_char(0, a);
        if (!c.converts) {
            // As iconv does: the first byte does not convert, the next one is
            // read afresh.
            whole = false;
            ++i;
            continue;
        }
        out->append(c.utf8, c.len);
        i += len;
    }
    return whole;
}
