#include "text/convert.h"

#include <cerrno>
#include <cstring>

#include "text/sjis.h"
#include "text/sjis_tables.h"
#include "text/utf8.h"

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

// A thread's converters from UTF-8 for code_point_bytes, by the set they
// convert to, closed when the thread ends.
struct ThreadConverters {
    static constexpr int KEPT = 4;
    const char* to[KEPT] = {};
    iconv_t cd[KEPT] = {};
    int used = 0;
    ThreadConverters() = default;
    ThreadConverters(const ThreadConverters&) = delete;
    ThreadConverters& operator=(const ThreadConverters&) = delete;
    ~ThreadConverters() {
        for (int i = 0; i < used; ++i) {
            if (cd[i] != NO_ICONV) iconv_close(cd[i]);
        }
    }
    // The converter to set, kept (*kept) unless KEPT others are.
    iconv_t of(const char* set, bool* kept) {
        *kept = true;
        for (int i = 0; i < used; ++i) {
            if (strcmp(to[i], set) == 0) return cd[i];
        }
        const iconv_t c = iconv_open(set, "UTF-8");
        if (used == KEPT) {
            *kept = false;
            return c;
        }
        to[used] = set;
        cd[used] = c;
        ++used;
        return c;
    }
};

}  // namespace

size_t code_point_bytes(const char* to, uint32_t cp, char* out, size_t cap) {
    thread_local ThreadConverters converters;
    char utf8[UTF8_MAX_LENGTH];
    const size_t n = utf8_encode(cp, utf8);
    bool kept = true;
    const iconv_t cd = converters.of(to, &kept);
    char form[16];  // out is written only with a whole form
    size_t len = sizeof form;
    const bool converted = n != 0 && cd != NO_ICONV && convert_piece(cd, utf8, n, form, &len) && len <= cap;
    if (!kept && cd != NO_ICONV) iconv_close(cd);
    if (!converted) return 0;
    memcpy(out, form, len);
    return len;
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
            iconv(open[i].cd, nullptr, nullptr, nullptr, nullptr);
            return Converter{open[i].cd, true};
        }
    }
    iconv_t cd = iconv_open(to, from);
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

// The pairs of bytes whose first is no lead byte, by lead * 256 + trail,
// as iconv gives them (most never asked for).
struct Entry {
    bool known;
    SjisChar c;
};
Entry table[0x10000];

iconv_t to_utf8() {
    static iconv_t cd = iconv_open("UTF-8", "CP932");
    return cd;
}

iconv_t to_sjis() {
    static iconv_t cd = iconv_open("CP932", "UTF-8");
    return cd;
}

void fill(Entry* e, const char* bytes, size_t n) {
    e->known = true;
    size_t len = sizeof e->c.utf8;
    if (to_utf8() == NO_ICONV || !convert_piece(to_utf8(), bytes, n, e->c.utf8, &len)) return;
    e->c.converts = true;
    e->c.len = static_cast<uint8_t>(len);
    char back[4];
    size_t back_len = sizeof back;
    e->c.round_trips = to_sjis() != NO_ICONV && convert_piece(to_sjis(), e->c.utf8, len, back, &back_len) &&
                       back_len == n && memcmp(back, bytes, n) == 0;
}

}  // namespace

const SjisChar& sjis_char_asked(uint8_t lead, uint8_t b) {
    Entry& e = table[lead << 8 | b];
    if (!e.known) {
        const char bytes[2] = {static_cast<char>(lead), static_cast<char>(b)};
        fill(&e, bytes, 2);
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

namespace {

// The UTF-8 forms of EUC-JP characters: a byte alone, a lead byte (8E,
// A1..FE) and a trail byte, 8F and two bytes.
struct EucChar {
    bool converts;
    uint8_t len;
    char utf8[6];
};
struct EucRow {
    bool known;
    EucChar c[256];
};
EucChar euc_single[256];
bool euc_single_known = false;
EucRow euc_pairs[256];    // by lead byte
EucRow euc_triples[256];  // by the byte after 8F

iconv_t euc_to_utf8() {
    static iconv_t cd = iconv_open("UTF-8", "EUC-JP");
    return cd;
}

void euc_fill(EucChar* c, const char* bytes, size_t n) {
    size_t len = sizeof c->utf8;
    *c = EucChar{};
    if (euc_to_utf8() == NO_ICONV || !convert_piece(euc_to_utf8(), bytes, n, c->utf8, &len) || len == 0) return;
    c->converts = true;
    c->len = static_cast<uint8_t>(len);
}

const EucRow& euc_row(EucRow* rows, uint8_t first, bool triple) {
    EucRow& r = rows[first];
    if (r.known) return r;
    // Only bytes A1..FE follow a lead byte in EUC-JP (the test holds this
    // against iconv for every pair and triple): the rest stay unconverted.
    const bool row = first >= 0xA1 && first <= 0xFE;
    for (int t = 0xA1; t <= 0xFE && (row || !triple); ++t) {
        const char bytes[3] = {static_cast<char>(triple ? 0x8F : first), static_cast<char>(triple ? first : t),
                               static_cast<char>(t)};
        euc_fill(&r.c[t], bytes, triple ? 3 : 2);
    }
    r.known = true;
    return r;
}

}  // namespace

bool euc_jp_to_utf8(const std::string& in, std::string* out, const char* substitute) {
    out->clear();
    if (euc_to_utf8() == NO_ICONV) return false;
    if (!euc_single_known) {
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            euc_fill(&euc_single[b], &byte, 1);
        }
        euc_single_known = true;
    }
    const size_t sub_len = strlen(substitute);
    out->reserve(in.size() + in.size() / 2);
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    const size_t n = in.size();
    bool whole = true;
    size_t i = 0;
    while (i < n) {
        // A run of ASCII at once.
        size_t run = i;
        while (run < n && p[run] < 0x80 && euc_single[p[run]].converts) ++run;
        if (run > i) {
            out->append(in, i, run - i);
            i = run;
            continue;
        }
        const uint8_t b = p[i];
        const EucChar* c = nullptr;
        size_t len = 1;
        if (euc_single[b].converts) {
            c = &euc_single[b];
        } else if (b == 0x8F && i + 2 < n) {
            c = &euc_row(euc_triples, p[i + 1], true).c[p[i + 2]];
            len = 3;
        } else if ((b == 0x8E || (b >= 0xA1 && b <= 0xFE)) && i + 1 < n) {
            c = &euc_row(euc_pairs, b, false).c[p[i + 1]];
            len = 2;
        }
        if (c == nullptr || !c->converts) {
            whole = false;  // one byte that does not convert
            out->append(substitute, sub_len);
            ++i;
            continue;
        }
        out->append(c->utf8, c->len);
        i += len;
    }
    return whole;
}
