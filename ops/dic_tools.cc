#include "ops/dic_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "dic/dic.h"
#include "dic/pos_catalogue.h"
#include "dic/walk.h"
#include "platform/file.h"
#include "text/convert.h"
#include "text/sjis.h"
#include "text/utf8.h"
#include "listing/exact.h"
#include "listing/plain.h"
#include "shares/shares.h"

namespace {

// The threads a share of the blocks each of the dictionary at path would
// take are woken, to wait for the work awake while the file opens.
void wake_shares_for(const char* path) {
    struct stat st;
    if (stat(path, &st) == 0) shares_coming(share_count((st.st_size - DIC_HEADER_SIZE) / DIC_BLOCK_SIZE, DIC_BLOCKS_PER_SHARE));
}

// A dictionary is a regular file read or written in place: "-" names no
// dictionary (standard input or output would be), whatever the command.
constexpr const char* NOT_STDIO = "a dictionary is a file, not standard input or output";

struct OpenDictionary {
    DicHandle* dic;
    OpenDictionary(const char* path, bool writable)
        : dic(strcmp(path, "-") == 0 ? nullptr : writable ? dic_open(path) : dic_open_read_only(path)) {}
    ~OpenDictionary() {
        if (dic != nullptr) dic_close();
    }
};

// Whether the file at path begins as text does (a listing given where a
// dictionary belongs): no NUL byte and UTF-8 throughout its first header's
// worth of bytes, which a dictionary's index, each reading ended by a NUL,
// never is.
bool holds_text(const char* path) {
    char head[DIC_HEADER_SIZE];
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    size_t n = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = file_read(fd, head, sizeof head);
    close(fd);
    if (n == 0) return false;
    // A character cut at the end of what was read is still text.
    for (size_t i = 0; i < n;) {
        uint32_t cp = 0;
        const size_t len = utf8_decode(head + i, n - i, &cp);
        if (len == 0) return n - i < 4 && static_cast<uint8_t>(head[i]) >= 0xC0;
        if (cp == 0) return false;
        i += len;
    }
    return true;
}


// Why the dictionary at path did not open, as a user can act on it.
std::string open_error(const char* path);

// The open's failure as a Fault: the kind from the store's code.
bool open_failed(const char* path, Fault* fault) {
    FaultKind kind = FaultKind::SYSTEM;
    if (strcmp(path, "-") == 0) kind = FaultKind::REFUSED;
    else if (dic_error == DIC_ERR_NO_MEMORY) kind = FaultKind::NO_MEMORY;
    else if (dic_error == DIC_ERR_DAMAGED) kind = FaultKind::DAMAGED;
    return fail(fault, kind, open_error(path));
}

std::string open_error(const char* path) {
    if (strcmp(path, "-") == 0) return NOT_STDIO;
    if ((dic_error == DIC_ERR_DAMAGED || dic_error == DIC_ERR_READ) && holds_text(path)) {
        return "a text file, not a dictionary (qiradic build LISTING DIC makes a dictionary of a listing)";
    }
    if (dic_error_reason()[0] != 0) return dic_error_reason();
    return dic_error == DIC_ERR_NO_MEMORY ? "out of memory" : "cannot be opened";
}

}  // namespace

bool dic_open_failed(const char* path, Fault* fault) { return open_failed(path, fault); }

namespace {

std::string fault_at(int block, int offset, const std::string& what) {
    char buf[64];
    snprintf(buf, sizeof buf, "block %d, byte %d: ", block, offset);
    return buf + what;
}

}  // namespace

namespace {

// Walks every record of every block the walk's entries name, in the one
// walk of the format; visit gets the walk (its block and block number) and
// the record.  False with "block N, byte K: reason" on the first block that
// cannot be read or decoded, or when visit returns a damage other than NONE
// for a record.  skip, asked with the walk at the first record of each
// block (its bytes read), may pass over the rest of the block: it promises
// that none of its records is damaged or would be visited to any effect.
template <typename Skip, typename Visit>
bool walk_records_skipping(DicWalk* walk, Fault* fault, Skip skip, Visit visit) {
    RecordView rec;
    bool first_record = false;  // the next RECORD is the first of its block
    for (;;) {
        switch (dic_walk_next(walk, &rec)) {
            case WalkStep::ENTRY: first_record = true; break;
            case WalkStep::RECORD: {
                if (first_record) {
                    first_record = false;
                    if (skip(*walk)) {
                        dic_walk_end_block(walk);
                        break;
                    }
                }
                const DicDamage why = visit(*walk, rec);
                if (why != DicDamage::NONE) {
                    fail(fault, FaultKind::DAMAGED, fault_at(walk->block_no, rec.pos, dic_damage_text(why)));
                    return false;
                }
                break;
            }
            case WalkStep::UNREADABLE: return fail(fault, FaultKind::SYSTEM, fault_at(walk->block_no, 0, "cannot be read"));
            case WalkStep::DAMAGED:
                fail(fault, FaultKind::DAMAGED, fault_at(walk->block_no, walk->cursor.pos, dic_damage_text(walk->cursor.damage)));
                return false;
            case WalkStep::DONE: return true;
        }
    }
}

template <typename Visit>
bool walk_records(DicWalk* walk, Fault* fault, Visit visit) {
    return walk_records_skipping(walk, fault, [](const DicWalk&) { return false; }, visit);
}

// The same over the whole index, reading the blocks from the file.
template <typename Visit>
bool for_each_record(const DicHandle* dic, Fault* fault, Visit visit) {
    static DicWalk walk;
    dic_walk_init(&walk, dic);
    return walk_records(&walk, fault, visit);
}

// The UTF-8 form of each code's label, converted the first time it is
// asked for (a find prints the labels of a few codes only).
const std::string& label_utf8(uint8_t code) {
    static std::string labels[POS_CODE_COUNT];
    static bool converted[POS_CODE_COUNT] = {};
    static const std::string none;
    if (code >= POS_CODE_COUNT) return none;
    if (!converted[code]) {
        const char* label = pos_label(code);
        append_sjis_as_utf8(label, strlen(label), &labels[code]);
        converted[code] = true;
    }
    return labels[code];
}

std::string labelled_codes(const uint8_t* codes) {
    std::string out;
    for (const uint8_t* c = codes; *c != 0; ++c) {
        char hex[8];
        snprintf(hex, sizeof hex, "%s%02X", out.empty() ? "" : " ", *c);
        out += hex;
        out += label_utf8(*c);
    }
    return out;
}

// Reads the dictionary at path whole and walks it a share of its index each
// on the kept threads, as one walk would go through it: prepare(shares)
// once the shares are counted, then walk(share, from, to, walk) for each,
// true when its walk went to its end.  False with the fault of the first
// share whose walk did not (*kept: the shares up to it, whose results
// stand), or of the file that does not open or read (*kept 0).
template <typename Prepare, typename Walk>
bool walk_dictionary_in_shares(const char* path, Fault* fault, size_t* kept, Prepare prepare, Walk walk) {
    *kept = 0;
    wake_shares_for(path);
    OpenDictionary od(path, false);
    if (od.dic == nullptr) return open_failed(path, fault);
    std::vector<uint8_t> bytes;
    if (!read_open_dictionary(od.dic, &bytes, fault)) return false;
    const int n = od.dic->index_count;
    const int shares = share_count(n, DIC_BLOCKS_PER_SHARE);
    prepare(shares);
    std::vector<Fault> faults(static_cast<size_t>(shares));
    std::vector<uint8_t> walked(static_cast<size_t>(shares), 0);
    run_shares(shares, n, [&](int s, long from, long to) {
        const std::unique_ptr<DicWalk> w(new DicWalk);  // not zeroed: init sets what is read
        dic_walk_init_in_memory(w.get(), od.dic, bytes.data(), bytes.size(), static_cast<int>(from), static_cast<int>(to));
        walked[static_cast<size_t>(s)] = walk(s, from, to, w.get(), &faults[static_cast<size_t>(s)]);
    });
    for (size_t s = 0; s < walked.size(); ++s) {
        if (!walked[s]) {
            *kept = s + 1;
            if (fault != nullptr) *fault = faults[s];
            return false;
        }
    }
    *kept = walked.size();
    return true;
}

}  // namespace

bool dump_dictionary_pieces(const char* path, std::vector<std::string>* pieces, Fault* fault) {
    pieces->clear();
    // An entry's words depend on its block's bytes alone, so a large
    // dictionary is listed a share of its index each on a few threads; the
    // listing stops at the first fault, as one walk over all of it would.
    const auto prepare = [&](int shares) {
        if (shares > 1) listing_tables_fill();  // the threads only read the tables
        pieces->assign(static_cast<size_t>(shares), std::string());
    };
    const auto walk = [&](int s, long from, long to, DicWalk* w, Fault* f) {
        std::string* text = &(*pieces)[static_cast<size_t>(s)];
        // About three bytes of listing to one of the file: one allocation.
        text->reserve(3 * static_cast<size_t>(to - from) * DIC_BLOCK_SIZE);
        const std::unique_ptr<ListingLines> lines(new ListingLines);  // not zeroed: begin sets what is read
        listing_lines_begin(lines.get(), text);
        const auto list = [&](const DicWalk& wk, const RecordView& rec) { return listing_lines_record(lines.get(), wk.block, rec); };
        const bool whole = walk_records(w, f, list);
        listing_lines_flush(lines.get());
        return whole;
    };
    size_t kept = 0;
    if (walk_dictionary_in_shares(path, fault, &kept, prepare, walk)) return true;
    pieces->resize(kept);
    return false;
}

bool dump_dictionary(const char* path, std::string* out, Fault* fault) {
    std::vector<std::string> pieces;
    const bool ok = dump_dictionary_pieces(path, &pieces, fault);
    join_pieces(&pieces, out);
    return ok;
}

bool dump_exact_pieces(const char* path, std::vector<std::string>* pieces, std::vector<std::string>* damaged,
                       Fault* fault) {
    std::vector<uint8_t> bytes;
    return read_dictionary_bytes(path, &bytes, fault) && print_exact_listing_pieces(bytes, pieces, damaged, fault);
}

namespace {

// Where each reading of a block lies: inside its index range or not, and
// whether it repeats an earlier one.
struct ReadingPlace {
    bool in_range;  // inside the block's index range
    bool repeats;   // an earlier reading of the block is the same
};

class BlockReadings {
public:
    void start(const KanaCode* lo, const KanaCode* hi) {
        lo_.start(lo);
        has_hi_ = hi != nullptr;
        if (has_hi_) hi_.start(hi);
        repeats_.start();
    }

    const KanaCode* lo() const { return lo_.bound; }
    const KanaCode* hi() const { return has_hi_ ? hi_.bound : nullptr; }

    ReadingPlace next(const uint8_t* block, const RecordView& rec) {
        const int p = rec.header.prefix_len;
        ReadingPlace place;
        // Both orders are followed for every reading: each step builds on the last.
        const bool above_lo = lo_.next(rec.reading, p) >= 0;
        const bool below_hi = !has_hi_ || hi_.next(rec.reading, p) < 0;
        place.in_range = above_lo && below_hi;
        place.repeats = repeats_.next(block, rec);
        return place;
    }

private:
    BoundOrder lo_, hi_;
    bool has_hi_ = false;
    ReadingRepeats repeats_;
};

// Which index entries name a block that is sound through and through
// (block_sound), judged before the walk a share of the index each on a few
// threads.  A share reads its blocks itself, as many at once as its entries
// name in a row, into a buffer of its own, where they are judged while
// they are at hand.  Each judgement reads only its block and its bounds, so
// what check reports and in what order does not depend on the threads.  An
// entry whose block cannot be read so is left to the walk, which judges
// each such block as it comes.
constexpr int JUDGE_RUN_BLOCKS = 32;

std::vector<uint8_t> judge_blocks(const DicHandle* dic) {
    struct stat st;
    if (fstat(dic->fd, &st) != 0 || st.st_size < DIC_HEADER_SIZE) return {};
    const long blocks = (static_cast<long>(st.st_size) - DIC_HEADER_SIZE) / DIC_BLOCK_SIZE;
    const int n = dic->index_count;
    std::vector<uint8_t> sound(static_cast<size_t>(n), 0);
    run_shares(share_count(n, DIC_BLOCKS_PER_SHARE), n, [&](int, long from, long to) {
        uint8_t run[JUDGE_RUN_BLOCKS * DIC_BLOCK_SIZE];  // blocks first .. first + count - 1
        long first = 0, count = 0;
        for (long i = from; i < to; ++i) {
            const int16_t b = dic->index[i].block_no;
            if ((i > 0 && dic->index[i - 1].block_no == b) || b >= blocks) continue;  // no records of its own
            if (b < first || b >= first + count) {
                long want = 1;  // blocks b, b + 1, ... that this and the following entries name
                for (long e = i + 1; e < to && want < JUDGE_RUN_BLOCKS && b + want < blocks; ++e) {
                    const int16_t next = dic->index[e].block_no;
                    if (next == b + want - 1) continue;
                    if (next != b + want) break;
                    ++want;
                }
                const size_t got = file_read_at(dic->fd, run, static_cast<size_t>(want) * DIC_BLOCK_SIZE,
                                                DIC_HEADER_SIZE + static_cast<long>(b) * DIC_BLOCK_SIZE);
                first = b;
                count = static_cast<long>(got / DIC_BLOCK_SIZE);
                if (count == 0) continue;
            }
            const KanaCode* hi = i + 1 < n ? dic->index[i + 1].index_reading : nullptr;
            sound[static_cast<size_t>(i)] =
                block_sound(run + static_cast<size_t>(b - first) * DIC_BLOCK_SIZE, dic->index[i].index_reading, hi);
        }
    });
    return sound;
}

}  // namespace

bool dictionary_words(const char* path, std::vector<DicWord>* words, Fault* fault) {
    OpenDictionary od(path, false);
    if (od.dic == nullptr) return open_failed(path, fault);
    std::vector<DicWord> record;
    return for_each_record(od.dic, fault, [&](const DicWalk& walk, const RecordView& rec) {
        const uint8_t* begin = walk.block + record_words_begin(rec.pos, rec.header.suffix_len);
        const uint8_t* end = walk.block + rec.pos + rec.header.record_len;
        const std::vector<uint8_t> reading(rec.reading, rec.reading + strlen(reinterpret_cast<const char*>(rec.reading)));
        if (!split_listing_words(std::vector<uint8_t>(begin, end), reading, &record)) return record_words_damage(walk.block, rec);
        for (DicWord& w : record) words->push_back(std::move(w));
        return DicDamage::NONE;
    });
}

namespace {

// The words of the records of one walk appended to *list; the damage of the
// first record whose words do not split.
DicDamage list_record_words(DicWordList* list, const DicWalk& walk, const RecordView& rec) {
    const size_t reading_len = strnlen(reinterpret_cast<const char*>(rec.reading), MAX_READING_CODES);
    const size_t reading_at = list->bytes.size();
    const size_t first = list->words.size();
    // The reading, then the record's word sub-records as they stand.
    const int begin = record_words_begin(rec.pos, rec.header.suffix_len);
    const int end = rec.pos + rec.header.record_len;
    const size_t words_at = reading_at + reading_len;
    list->bytes.insert(list->bytes.end(), rec.reading, rec.reading + reading_len);
    if (end > begin) list->bytes.insert(list->bytes.end(), walk.block + begin, walk.block + end);
    WordCursor c;
    word_cursor_init(&c, walk.block, rec);
    WordView w;
    WordStep step;
    while ((step = word_next(&c, &w)) == WordStep::WORD) {
        DicWordRef r{};
        r.reading_at = static_cast<uint32_t>(reading_at);
        r.at = static_cast<uint32_t>(words_at + static_cast<size_t>(w.pos - begin));
        r.reading_len = static_cast<uint16_t>(reading_len);
        r.units_len = static_cast<uint16_t>(w.text_len);
        r.code_count = static_cast<uint16_t>(w.code_count);
        r.attribute = w.attribute;
        list->words.push_back(r);
    }
    if (step == WordStep::END) return DicDamage::NONE;
    list->words.resize(first);
    return c.damage;
}

}  // namespace

bool dictionary_word_lists(const char* path, DicWordLists* lists, Fault* fault) {
    lists->clear();
    // A share of the index each on a few threads, as a dump lists it, each
    // share's words a list; the words up to the first fault.
    const auto prepare = [&](int shares) { lists->resize(static_cast<size_t>(shares)); };
    const auto walk = [&](int s, long from, long to, DicWalk* w, Fault* f) {
        DicWordList* l = &(*lists)[static_cast<size_t>(s)];
        // About a word to ten bytes of the file.
        l->words.reserve(static_cast<size_t>(to - from) * DIC_BLOCK_SIZE / 8);
        l->bytes.reserve(static_cast<size_t>(to - from) * DIC_BLOCK_SIZE * 2);
        const auto list_words = [&](const DicWalk& wk, const RecordView& rec) { return list_record_words(l, wk, rec); };
        return walk_records(w, f, list_words);
    };
    size_t kept = 0;
    if (walk_dictionary_in_shares(path, fault, &kept, prepare, walk)) return true;
    lists->resize(kept);
    return false;
}

namespace {

// What is harmless but worth saying: a spare block (no index record names
// it) that holds anything but 0xFF, and bytes after the last whole block.
void check_notes(const DicHandle* dic, long blocks_in_file, long file_size, std::vector<std::string>* notes) {
    std::vector<bool> named(static_cast<size_t>(blocks_in_file), false);
    for (int i = 0; i < dic->index_count; ++i) {
        if (dic->index[i].block_no < blocks_in_file) named[static_cast<size_t>(dic->index[i].block_no)] = true;
    }
    uint8_t block[DIC_BLOCK_SIZE];
    for (long n = 0; n < blocks_in_file; ++n) {
        if (named[static_cast<size_t>(n)] || dic_read_block(block, static_cast<int16_t>(n)) != 0) continue;
        if (std::any_of(block, block + DIC_BLOCK_SIZE, [](uint8_t c) { return c != DIC_END_BYTE; })) {
            notes->push_back("block " + std::to_string(n) + ": a spare block (no index record names it) that holds bytes");
        }
    }
    const long rest = file_size - DIC_HEADER_SIZE - blocks_in_file * DIC_BLOCK_SIZE;
    if (rest > 0) notes->push_back("file: " + std::to_string(rest) + " bytes after the last whole block");
}

}  // namespace

bool check_dictionary(const char* path, std::vector<std::string>* faults, Fault* fault, std::vector<std::string>* notes) {
    faults->clear();
    if (notes != nullptr) notes->clear();
    struct stat st;
    if (strcmp(path, "-") == 0) return fail(fault, FaultKind::REFUSED, NOT_STDIO);
    if (stat(path, &st) != 0) return fail(fault, FaultKind::SYSTEM, strerror(errno));
    const long blocks_in_file = (st.st_size - DIC_HEADER_SIZE) / DIC_BLOCK_SIZE;
    shares_coming(share_count(blocks_in_file, DIC_BLOCKS_PER_SHARE));  // their threads wake while the file opens
    OpenDictionary od(path, false);
    if (od.dic == nullptr) {
        // A listing is refused as no dictionary, not checked as a broken one.
        if ((dic_error == DIC_ERR_DAMAGED || dic_error == DIC_ERR_READ) && !holds_text(path)) {
            faults->push_back("header: " + open_error(path));
            return true;
        }
        return open_failed(path, fault);
    }
    // Bytes after the last whole block are a note of the check, not a fault.
    const DicHandle* dic = od.dic;
    if (dic->index_count == 0) faults->push_back("header: the index has no record");
    const std::vector<uint8_t> sound = judge_blocks(dic);
    static DicWalk walk;
    dic_walk_init(&walk, dic);
    BlockReadings order;
    bool first_record = false;  // the next RECORD is the first of its block
    RecordView rec;
    for (;;) {
        const WalkStep step = dic_walk_next(&walk, &rec);
        if (step == WalkStep::DONE) break;
        const int16_t block_no = walk.block_no;
        switch (step) {
            case WalkStep::ENTRY: {
                const int i = walk.entry;
                const KanaCode* lo = dic->index[i].index_reading;
                const KanaCode* hi = i + 1 < dic->index_count ? dic->index[i + 1].index_reading : nullptr;
                if (hi != nullptr && strcmp(reinterpret_cast<const char*>(lo), reinterpret_cast<const char*>(hi)) >= 0) {
                    faults->push_back("header: index reading " + std::to_string(i + 1) + " does not sort before the next one");
                }
                if (block_no >= blocks_in_file) {
                    faults->push_back(fault_at(block_no, 0, "named by the index but past the end of the file"));
                    dic_walk_skip_block(&walk);
                }
                order.start(lo, hi);
                first_record = true;
                if (!sound.empty() && sound[i] != 0) dic_walk_skip_block(&walk);  // nothing in it to report
                break;
            }
            case WalkStep::RECORD: {
                // Most blocks are sound through and through: one pass tells,
                // and only a block that may hold a fault is looked at record
                // by record.
                if (first_record) {
                    first_record = false;
                    if (block_sound(walk.block, order.lo(), order.hi())) {
                        dic_walk_end_block(&walk);
                        break;
                    }
                }
                const ReadingPlace place = order.next(walk.block, rec);
                if (!place.in_range) {
                    faults->push_back(fault_at(block_no, rec.pos, "reading " + listing_reading(rec.reading) +
                                                                      " lies outside its block's index range"));
                }
                if (place.repeats) {
                    faults->push_back(fault_at(block_no, rec.pos, "reading " + listing_reading(rec.reading) + " repeats"));
                }
                const DicDamage why = record_words_damage(walk.block, rec);
                if (why != DicDamage::NONE) faults->push_back(fault_at(block_no, rec.pos, dic_damage_text(why)));
                break;
            }
            case WalkStep::UNREADABLE: faults->push_back(fault_at(block_no, 0, "cannot be read")); break;
            case WalkStep::DAMAGED:
                faults->push_back(fault_at(block_no, walk.cursor.pos, dic_damage_text(walk.cursor.damage)));
                break;
            case WalkStep::DONE: break;
        }
    }
    if (notes != nullptr) check_notes(dic, blocks_in_file, st.st_size, notes);
    return true;
}

bool word_codes_valid(const std::vector<uint8_t>& codes, Fault* fault) {
    if (codes.size() > MAX_POS_CODES) return fail(fault, FaultKind::REFUSED, "more than 29 codes");
    for (uint8_t c : codes) {
        if (!pos_code_valid(c)) {
            char buf[64];
            snprintf(buf, sizeof buf, "code %02X has no label", c);
            return fail(fault, FaultKind::REFUSED, buf);
        }
    }
    return true;
}

namespace {

// Why the block a lookup read cannot give its reading, when the block is at
// fault: where its records first break the layout, or the reading's words
// do.  Empty when the block decodes whole and the reading is not in it.
std::string damage_of_looked_up_block(const LookupContext& ctx) {
    BlockCursor c;
    block_cursor_init(&c, ctx.block_buf);
    RecordView r;
    for (;;) {
        const BlockStep step = block_next_record(&c, &r);
        if (step == BlockStep::END) return "";
        if (step == BlockStep::DAMAGED) return "byte " + std::to_string(c.pos) + ": " + dic_damage_text(c.damage);
        if (strcmp(reinterpret_cast<const char*>(r.reading), reinterpret_cast<const char*>(ctx.reading)) != 0) continue;
        const DicDamage why = record_words_damage(ctx.block_buf, r);
        if (why != DicDamage::NONE) return "byte " + std::to_string(r.pos) + ": " + dic_damage_text(why);
    }
}

}  // namespace

bool set_word_codes(const char* path, const uint8_t* reading, int n, const std::vector<uint8_t>& codes,
                    std::string* line, Fault* fault) {
    if (!word_codes_valid(codes, fault)) return false;
    OpenDictionary od(path, true);
    if (od.dic == nullptr) return open_failed(path, fault);
    LookupContext* ctx = &lookup_context;
    memset(ctx, 0, sizeof *ctx);
    strncpy(reinterpret_cast<char*>(ctx->reading), reinterpret_cast<const char*>(reading), MAX_READING_CODES);
    const int16_t found = dic_lookup(ctx, od.dic);
    if (found == DIC_READ_FAILED) return fail(fault, FaultKind::SYSTEM, "the reading's block cannot be read");
    if (found == DIC_NOT_FOUND) {
        // A block that does not decode gives no word either: say so.
        const std::string damage = od.dic->index_count > 0 ? damage_of_looked_up_block(*ctx) : "";
        if (damage.empty()) return fail(fault, FaultKind::NOT_FOUND, "reading " + listing_reading(reading) + " is not in the dictionary");
        return fail(fault, FaultKind::DAMAGED, "reading " + listing_reading(reading) + " cannot be looked up: its block is damaged at " +
                                                   damage + " (qiradic check lists every fault)");
    }
    if (n < 1 || n > ctx->entry_count) {
        return fail(fault, FaultKind::NOT_FOUND,
                    "reading " + listing_reading(reading) + " has " + counted(ctx->entry_count, "word") + ", no word " + std::to_string(n));
    }
    WordEntry& e = ctx->entries[n - 1];
    const int old_codes = static_cast<int>(strnlen(reinterpret_cast<const char*>(e.pos_codes), sizeof e.pos_codes));
    // The used bytes of the block before the change, for how far it would
    // run over.
    const int used = block_used_length(ctx->block_buf);
    memset(e.pos_codes, 0, sizeof e.pos_codes);
    memcpy(e.pos_codes, codes.data(), codes.size());
    const int16_t stored = store_record(ctx, od.dic);
    if (stored == STORE_DOES_NOT_FIT) {
        const int over = used + static_cast<int>(codes.size()) - old_codes - MAX_USED_WRITTEN;
        return fail(fault, FaultKind::TOO_BIG,
                    "the record no longer fits its block" + (over > 0 ? " by " + counted(static_cast<size_t>(over), "byte") : std::string()) +
                        "; the dictionary is unchanged (qiradic edit can move words to another block; qiradic build --repack "
                        "packs every block afresh)");
    }
    if (stored == STORE_WRITE_FAILED) {
        std::string why = "the block cannot be written (code " + std::to_string(dic_error) + ")";
        if (dic_error_reason()[0] != 0) why += ": " + std::string(dic_error_reason());
        // Past the commit point the change stands: not said to be unchanged.
        if (dic_error_kind() == FaultKind::UNCONFIRMED) return fail(fault, FaultKind::UNCONFIRMED, why);
        return fail(fault, FaultKind::SYSTEM, why + "; the dictionary is unchanged");
    }
    *line = listing_line(reading, e.word_text, e.attribute, e.pos_codes);
    return true;
}

namespace {

// The rows where code page 932 holds a character more than once: row 2's
// symbols and NEC's row 13 again among the IBM extensions, and the
// NEC-selected IBM extensions, which repeat the IBM extensions.  A
// character's other codes lie in these rows whenever the code iconv gives
// it does.
constexpr uint8_t DUPLICATE_ROWS[] = {0x81, 0x87, 0xED, 0xEE, 0xFA, 0xFB, 0xFC};

bool in_duplicate_row(uint8_t lead) {
    for (uint8_t row : DUPLICATE_ROWS) {
        if (row == lead) return true;
    }
    return false;
}

}  // namespace

size_t sjis_codes_of(const char* utf8, size_t len, uint16_t* codes, size_t max) {
    uint32_t cp = 0;
    if (len == 0 || utf8_decode(utf8, len, &cp) != len) return 0;
    const SjisForm form = sjis_form(cp);
    if (form.len == 0) return 0;
    const auto same = [&](const SjisChar& c) { return c.converts && c.len == len && memcmp(c.utf8, utf8, len) == 0; };
    size_t n = 0;
    const auto a = static_cast<uint8_t>(form.bytes[0]);
    // A code alone in code page 932 is its character's when it converts
    // back to it.
    if (form.len == 1 || !in_duplicate_row(a)) {
        const auto b = static_cast<uint8_t>(form.bytes[1]);
        if (max > 0 && same(form.len == 1 ? sjis_char(0, a) : sjis_char(a, b))) {
            codes[n++] = form.len == 1 ? a : static_cast<uint16_t>(a << 8 | b);
        }
        return n;
    }
    for (uint8_t row : DUPLICATE_ROWS) {
        for (int t = 0x40; t <= 0xFC && n < max; ++t) {
            if (is_sjis_trail(static_cast<uint8_t>(t)) && same(sjis_char(row, static_cast<uint8_t>(t)))) {
                codes[n++] = static_cast<uint16_t>(row << 8 | t);
            }
        }
    }
    return n;
}

namespace {

// Shift-JIS bytes, inline for the search's inner loop (text/sjis.h).
constexpr bool sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool sjis_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// A byte that is a character of its own on the screen: printable ASCII or
// half-width katakana; any other is shown as CONTROL_SUBSTITUTE.
constexpr bool single_char(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF); }

// The search text as the characters of a display text: for each of its
// characters, every Shift-JIS code that converts to it.  Converted once for
// the whole search; a display text is then matched character by character
// in its own bytes.
constexpr size_t MAX_CODES_OF_CHAR = 4;
struct FindPattern {
    size_t len = 0;  // characters
    bool displayable = true;  // every character has a code, and a display text can hold them all
    uint8_t count[DISPLAY_TEXT_MAX];
    uint16_t codes[DISPLAY_TEXT_MAX][MAX_CODES_OF_CHAR];
    // The word units (first byte * 256 + second) whose character (or one of
    // whose two substitutes) is one of the first character's codes: a word
    // written in its units holds the text only if one of its units is here.
    uint64_t starts[0x10000 / 64];
    bool may_start(uint8_t a, uint8_t b) const { return (starts[a << 2 | b >> 6] >> (b & 63) & 1) != 0; }
    void set_start(unsigned unit) { starts[unit >> 6] |= uint64_t{1} << (unit & 63); }
    // A block that the record walk goes through whole and that holds none
    // of these units' two bytes anywhere has no word to find, when no
    // reading can hold the text and no word written as its reading can show
    // it.
    bool skips_blocks = false;
    size_t pair_count = 0;
    uint8_t pairs[MAX_CODES_OF_CHAR][2];
};

// Whether the two bytes pair[0] pair[1] stand one after the other anywhere
// in the block: each 16 bytes compared with both at once, a pair across two
// of them told by the last byte of the first.
bool block_holds_pair(const uint8_t* b, const uint8_t* pair) {
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(static_cast<char>(pair[0]));
    const __m128i second = _mm_set1_epi8(static_cast<char>(pair[1]));
    uint32_t carry = 0;  // the byte before these 16 is pair[0]
    for (int i = 0; i < DIC_BLOCK_SIZE; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const auto a = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, first)));
        const auto c = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, second)));
        if ((((a << 1) | carry) & c) != 0) return true;
        carry = a >> 15;
    }
    return false;
#else
    for (int i = 0; i + 1 < DIC_BLOCK_SIZE; ++i) {
        if (b[i] == pair[0] && b[i + 1] == pair[1]) return true;
    }
    return false;
#endif
}

// Whether a block may be passed over (see FindPattern::skips_blocks); the
// reading's part is settled by the caller.  A first character with a
// single-byte code may come from a substitute or a word shown as its
// reading, and one of a kana table's codes from the latter.
void make_block_skip(FindPattern* p) {
    p->skips_blocks = true;
    for (size_t j = 0; j < p->count[0]; ++j) {
        const uint16_t c = p->codes[0][j];
        bool in_tables = c <= 0xFF;
        for (int k = 0; k < 256 && !in_tables; ++k) in_tables = hiragana_table[k] == c || katakana_table[k] == c;
        if (in_tables) {
            p->skips_blocks = false;
            return;
        }
        p->pairs[p->pair_count][0] = static_cast<uint8_t>(c >> 8);
        p->pairs[p->pair_count++][1] = static_cast<uint8_t>(c & 0xFF);
    }
}

void make_pattern(const std::string& text, FindPattern* p) {
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t n = utf8_decode(text.data() + i, text.size() - i, &cp);
        if (n == 0 || p->len == static_cast<size_t>(DISPLAY_TEXT_MAX)) {
            p->displayable = false;
            return;
        }
        p->count[p->len] = static_cast<uint8_t>(sjis_codes_of(text.data() + i, n, p->codes[p->len], MAX_CODES_OF_CHAR));
        if (p->count[p->len] == 0) {
            p->displayable = false;
            return;
        }
        ++p->len;
        i += n;
    }
    if (p->len == 0) return;
    make_block_skip(p);
    for (size_t j = 0; j < p->count[0]; ++j) {
        const uint16_t c = p->codes[0][j];
        if (c > 0xFF) {
            p->set_start(c);
            continue;
        }
        if (single_char(static_cast<uint8_t>(c))) p->set_start(0x8000 | c);
        if (c != static_cast<uint8_t>(CONTROL_SUBSTITUTE)) continue;
        for (int u = 0x8000; u < 0x10000; ++u) {
            const auto a = static_cast<uint8_t>(u >> 8), b = static_cast<uint8_t>(u & 0xFF);
            if (a == 0x80 ? !single_char(b) : !(sjis_lead(a) && sjis_trail(b))) p->set_start(static_cast<unsigned>(u));
        }
    }
}

// Whether the characters (count of them) hold the pattern, from one of
// them on.  A code that does not convert is one character that matches none.
bool chars_hold(const FindPattern& p, const uint16_t* chars, size_t count) {
    for (size_t at = 0; at + p.len <= count; ++at) {
        size_t k = 0;
        for (; k < p.len; ++k) {
            const uint16_t c = chars[at + k];
            bool any = false;
            for (size_t j = 0; j < p.count[k]; ++j) any = any || p.codes[k][j] == c;
            if (!any) break;
        }
        if (k == p.len) return true;
    }
    return false;
}

// The characters of a display text (n bytes).
size_t display_chars(const char* display, size_t n, uint16_t* chars) {
    size_t count = 0;
    for (size_t i = 0; i < n && count < static_cast<size_t>(DISPLAY_TEXT_MAX);) {
        const auto a = static_cast<uint8_t>(display[i]);
        if (sjis_lead(a) && i + 1 < n) {
            chars[count++] = static_cast<uint16_t>(a << 8 | static_cast<uint8_t>(display[i + 1]));
            i += 2;
        } else {
            chars[count++] = a;
            ++i;
        }
    }
    return count;
}

// The characters of a word's display text, from its units as the display
// text shows them (copy_word_text): 0x80 c the single byte c, a lead and
// trail byte their character, any other unit two substitutes; at most
// DISPLAY_TEXT_MAX bytes.  A word written as its reading is rendered.
size_t word_chars(const WordView& w, const KanaCode* reading, uint16_t* chars) {
    const uint8_t* u = w.text;
    const size_t n = static_cast<size_t>(w.text_len);
    if (n >= 2 && u[0] == 0x81 && u[1] >= 0x01 && u[1] <= 0x03) {
        char word_text[WORD_TEXT_SIZE];
        memcpy(word_text, u, n);
        word_text[n] = 0;
        char display[DISPLAY_TEXT_SIZE];
        const uint16_t width = word_display_text(display, word_text, reading);
        return display_chars(display, width, chars);
    }
    size_t count = 0, width = 0;
    for (size_t i = 0; i + 1 < n; i += 2) {
        const uint8_t a = u[i], b = u[i + 1];
        const size_t bytes = a == 0x80 ? 1 : 2;
        if (width + bytes > static_cast<size_t>(DISPLAY_TEXT_MAX)) break;
        width += bytes;
        if (a == 0x80) {
            chars[count++] = single_char(b) ? b : static_cast<uint8_t>(CONTROL_SUBSTITUTE);
        } else if (sjis_lead(a) && sjis_trail(b)) {
            chars[count++] = static_cast<uint16_t>(a << 8 | b);
        } else {
            chars[count++] = static_cast<uint8_t>(CONTROL_SUBSTITUTE);
            chars[count++] = static_cast<uint8_t>(CONTROL_SUBSTITUTE);
        }
    }
    return count;
}

// Each reading code's listing form, taken from the listing once, so that
// the threads render readings from a table of their own; and which codes'
// forms hold the search text's first byte (no reading without one holds
// the text).
struct CodeText {
    char text[15];
    uint8_t len;
};

struct ReadingTexts {
    CodeText code[256];
    bool may_start[256];
    bool any_may_start = false;  // some reading may hold the text
};

void make_reading_texts(const std::string& search, ReadingTexts* t) {
    for (int c = 0; c < 256; ++c) {
        t->code[c].len = 0;
        t->may_start[c] = search.empty();
        if (c == 0) continue;
        const uint8_t one[2] = {static_cast<uint8_t>(c), 0};
        const std::string text = listing_reading(one);
        t->code[c].len = static_cast<uint8_t>(std::min(text.size(), sizeof t->code[c].text));
        memcpy(t->code[c].text, text.data(), t->code[c].len);
        if (!search.empty() && memchr(t->code[c].text, search[0], t->code[c].len) != nullptr) t->may_start[c] = true;
        t->any_may_start = t->any_may_start || t->may_start[c];
    }
}

bool reading_holds(const ReadingTexts& t, const std::string& search, const KanaCode* reading) {
    bool may = false;
    size_t n = 0;
    for (; n < static_cast<size_t>(MAX_READING_CODES) && reading[n] != 0; ++n) may = may || t.may_start[reading[n]];
    if (!may) return false;
    char text[MAX_READING_CODES * sizeof(CodeText::text)];
    size_t len = 0;
    for (size_t i = 0; i < n; ++i) {
        memcpy(text + len, t.code[reading[i]].text, t.code[reading[i]].len);
        len += t.code[reading[i]].len;
    }
    return std::string_view(text, len).find(search) != std::string_view::npos;
}

// A word found: what its line is made of, printed once every share is done.
struct FindHit {
    KanaCode reading[MAX_READING_CODES + 1];
    char display[DISPLAY_TEXT_SIZE];
    uint8_t codes[MAX_POS_CODES + 1];
    int number;
};

// Words found a share holds without an allocation of its own thread's.
constexpr size_t HITS_KEPT_PER_SHARE = 8;

// The words of one record that match: appended to *hits, nothing from a
// record whose words are damaged (its damage is returned).
DicDamage find_in_record(const FindPattern& p, const std::string& search, const ReadingTexts& texts, const uint8_t* block,
                         const RecordView& rec, std::vector<FindHit>* hits) {
    const bool by_reading = reading_holds(texts, search, rec.reading);
    const size_t before = hits->size();
    WordCursor cursor;
    word_cursor_init(&cursor, block, rec);
    WordView w;
    WordStep step;
    while ((step = word_next(&cursor, &w)) == WordStep::WORD) {
        if (!by_reading) {
            if (!p.displayable) continue;
            if (p.len > 0 && !(w.text_len >= 2 && w.text[0] == 0x81 && w.text[1] >= 0x01 && w.text[1] <= 0x03)) {
                bool may = false;
                for (int i = 0; i + 1 < w.text_len && !may; i += 2) may = p.may_start(w.text[i], w.text[i + 1]);
                if (!may) continue;
            }
            uint16_t chars[DISPLAY_TEXT_MAX];
            if (!chars_hold(p, chars, word_chars(w, rec.reading, chars))) continue;
        }
        hits->emplace_back();
        FindHit& h = hits->back();
        const size_t rlen = strnlen(reinterpret_cast<const char*>(rec.reading), MAX_READING_CODES);
        memcpy(h.reading, rec.reading, rlen);
        h.reading[rlen] = 0;
        char word_text[WORD_TEXT_SIZE];
        memcpy(word_text, w.text, static_cast<size_t>(w.text_len));
        word_text[w.text_len] = 0;
        word_display_text(h.display, word_text, rec.reading);
        memcpy(h.codes, w.codes, static_cast<size_t>(w.code_count));
        h.codes[w.code_count] = 0;
        h.number = cursor.count;
    }
    if (step == WordStep::DAMAGED) {
        hits->resize(before);
        return cursor.damage;
    }
    return DicDamage::NONE;
}

}  // namespace

bool find_words(const char* path, const std::string& text, std::string* out, Fault* fault) {
    // The text first: the threads then wait for the search awake while the
    // file opens.
    const std::unique_ptr<FindPattern> pattern(new FindPattern());
    make_pattern(text, pattern.get());
    const std::unique_ptr<ReadingTexts> texts(new ReadingTexts);
    make_reading_texts(text, texts.get());
    wake_shares_for(path);
    OpenDictionary od(path, false);
    if (od.dic == nullptr) return open_failed(path, fault);
    struct stat fst;
    if (fstat(od.dic->fd, &fst) != 0 || fst.st_size < 0 || fst.st_size >= (1L << 31)) return fail(fault, FaultKind::SYSTEM, "cannot be read");
    // A large dictionary is searched a share of its index on each of a few
    // threads, each reading the blocks of its share itself; the words found
    // are printed in index order, up to the first fault, as one walk over
    // all of it would.
    const int n = od.dic->index_count;
    const int shares = share_count(n, DIC_BLOCKS_PER_SHARE);
    // A block passed over once it is read: walked whole (so no record of it
    // is damaged) and without the units the text must begin with.
    const bool skips = pattern->skips_blocks && !texts->any_may_start;
    const auto skippable = [&](const DicWalk& wk) {
        if (!skips) return false;
        for (size_t k = 0; k < pattern->pair_count; ++k) {
            if (block_holds_pair(wk.block, pattern->pairs[k])) return false;
        }
        return block_walks_whole(wk.block);
    };
    std::vector<std::vector<FindHit>> hits(static_cast<size_t>(shares));
    // Room for a share's first words is taken here: a thread that takes
    // none of its own takes no heap of its own either (the allocator would
    // map one for it).
    if (shares > 1) {
        for (std::vector<FindHit>& h : hits) h.reserve(HITS_KEPT_PER_SHARE);
    }
    std::vector<Fault> faults(static_cast<size_t>(shares));
    std::vector<uint8_t> done(static_cast<size_t>(shares), 0);
    run_shares(shares, n, [&](int s, long from, long to) {
        DicWalk walk;  // on the share's stack, not zeroed: init sets what is read
        dic_walk_init_at_places(&walk, od.dic, static_cast<int>(from), static_cast<int>(to));
        std::vector<FindHit>* found = &hits[static_cast<size_t>(s)];
        const auto find = [&](const DicWalk& wk, const RecordView& rec) {
            return find_in_record(*pattern, text, *texts, wk.block, rec, found);
        };
        const auto skip = [&](const DicWalk& wk) { return skippable(wk); };
        done[static_cast<size_t>(s)] = walk_records_skipping(&walk, &faults[static_cast<size_t>(s)], skip, find);
    });
    // The display texts through sjis_char's table, to the text sjis_to_utf8
    // gives.
    for (size_t s = 0; s < hits.size(); ++s) {
        for (const FindHit& h : hits[s]) {
            append_listing_reading(out, h.reading);
            *out += "\t" + std::to_string(h.number) + "\t";
            append_sjis_as_utf8(h.display, strlen(h.display), out);
            *out += "\t" + labelled_codes(h.codes) + "\n";
        }
        if (!done[s]) {
            if (fault != nullptr) *fault = faults[s];
            return false;
        }
    }
    return true;
}

bool read_open_dictionary(const DicHandle* dic, std::vector<uint8_t>* bytes, Fault* fault) {
    struct stat st;
    const int fd = dic->fd;
    bool ok = fstat(fd, &st) == 0 && st.st_size >= 0 && st.st_size < (1L << 31);
    if (ok) {
        bytes->assign(static_cast<size_t>(st.st_size), 0);
        ok = file_seek(fd, 0) && file_read(fd, bytes->data(), bytes->size()) == bytes->size();
    }
    return ok || fail(fault, FaultKind::SYSTEM, "cannot be read");
}

bool read_dictionary_bytes(const char* path, std::vector<uint8_t>* bytes, Fault* fault) {
    const DicHandle* dic = strcmp(path, "-") == 0 ? nullptr : dic_open_read_only(path);
    if (dic == nullptr) return open_failed(path, fault);
    const bool ok = read_open_dictionary(dic, bytes, fault);
    dic_close();
    return ok;
}
