// qiradic's commands of the exact text form: dump (exact, or --words), the
// bytes that build makes from a listing (layout lines, --header-from,
// --repack), and the changes in place: add, remove, edit.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <set>

#include "platform/whole_file.h"
#include "dic/dic.h"
#include "dic/writer.h"
#include "platform/file.h"
#include "cli/commands.h"
#include "ops/in_place.h"
#include "ops/dic_tools.h"
#include "listing/exact.h"
#include "listing/plain.h"

// Handed to posix_spawn in run_editor, so the editor runs with this process's environment (TERM,
// HOME and the rest).
extern char** environ;

namespace {

// Gives the offset just past the last index record. A record takes two bytes of block number, the
// reading and a closing NUL, hence the 3: two records with 4-byte readings end at DIC_INDEX_AT +
// 14. An empty index ends at DIC_INDEX_AT itself.
int index_end_of(const DicLayout& layout) {
    int end = DIC_INDEX_AT;
    for (const LayoutIndexRecord& ir : layout.index) end += 3 + static_cast<int>(ir.reading.size());
    return end;
}

// The same offset taken from encoded bytes, by walking the records. The file must hold at least
// DIC_HEADER_SIZE bytes, since the reads are bounded by that constant and not by the vector's
// size.
int index_end_of(const std::vector<uint8_t>& file) {
    // The count is stored low byte first: bytes 02 01 mean 0x0102, or 258 records.
    const int count = file[DIC_INDEX_COUNT_AT] | file[DIC_INDEX_COUNT_AT + 1] << 8;
    int at = DIC_INDEX_AT;
    // The count comes from the file and may promise more records than there are, so the header's
    // end stops the walk too.
    for (int i = 0; i < count && at < DIC_HEADER_SIZE; ++i) {
        at += 2;
        while (at < DIC_HEADER_SIZE && file[at] != 0) ++at;
        ++at;
    }
    // When the last reading has no NUL inside the header, this is past DIC_HEADER_SIZE, so a
    // result within the header means that the records walked ended there.
    return at;
}

// Puts the header's other bytes (all but the count and the index) from
// `from` into `file`, whose index must end by from_index_end.
bool take_header(std::vector<uint8_t>* file, const std::vector<uint8_t>& from, int from_index_end, const std::string& whose,
                 Fault* err) {
    // Measured on the bytes just built, because the new index may be shorter or longer than the
    // one whose header is taken over.
    const int end = index_end_of(*file);
    // A longer index would run over the header bytes that follow the old one, and those are to be
    // preserved. An index of exactly the same length still fits.
    if (end > from_index_end) {
        err->line = 0;
        err->reason = "the new index needs " + std::to_string(end - DIC_INDEX_AT) + " bytes, more than the " +
                      std::to_string(from_index_end - DIC_INDEX_AT) + " that " + whose + " had";
        return false;
    }
    for (int i = 0; i < DIC_HEADER_SIZE; ++i) {
        // The count and the whole span of the old index stay as built; the other header bytes come
        // from `from`, which must therefore hold DIC_HEADER_SIZE bytes.
        const bool ours = (i >= DIC_INDEX_COUNT_AT && i < DIC_INDEX_COUNT_AT + 2) || (i >= DIC_INDEX_AT && i < from_index_end);
        if (!ours) (*file)[i] = from[i];
        // Clears what the shorter index leaves of the old span. If the new index takes 20 bytes
        // where the old took 30, offsets 20 to 29 of the index area become zero, and from 30 on
        // the bytes are those of `from`.
        if (i >= end && i < from_index_end) (*file)[i] = 0;
    }
    return true;
}

// The words that dump --words lists: the records of the blocks the index
// names, in index order, each block once.
std::vector<DicWord> indexed_words(const DicLayout& layout, Fault* err, size_t* left_out) {
    // An empty result can be a true answer as well as a failure, so the caller tells them apart by
    // err->reason, which must be empty on entry. left_out is set only on success.
    std::vector<DicWord> out;
    std::set<int> done;
    std::vector<DicWord> words;
    for (const LayoutIndexRecord& ir : layout.index) {
        // Several index records may name one block; insert() reports false for a repeat, which
        // keeps its words from being listed twice. A number past the last block has no records to
        // give and is passed over.
        if (ir.block_no >= layout.blocks.size() || !done.insert(ir.block_no).second) continue;
        for (const LayoutRecord& r : layout.blocks[ir.block_no].records) {
            if (!split_listing_words(r.words, r.reading, &words)) {
                err->line = r.line;
                err->reason = "--repack: this record's bytes do not split into words";
                return {};
            }
            for (DicWord& w : words) out.push_back(std::move(w));
        }
        // A repack rebuilds the dictionary from words alone, so a named block that does not decode
        // ends it: going on would drop whatever words its raw bytes hold.
        if (layout.blocks[ir.block_no].damaged) {
            err->line = layout.blocks[ir.block_no].end_line;
            err->reason = "--repack: block " + std::to_string(ir.block_no) + " does not decode";
            return {};
        }
    }
    *left_out = 0;
    // Counts records, not words, in the blocks that the loop above never reached. The caller
    // reports them, as they will be missing from the new dictionary.
    for (size_t n = 0; n < layout.blocks.size(); ++n) {
        if (done.count(static_cast<int>(n)) == 0) *left_out += layout.blocks[n].records.size();
    }
    return out;
}

}  // namespace

bool read_kept_header(const char* old_path, KeptHeader* out, std::string* why) {
    std::vector<uint8_t> old;
    DicLayout old_layout;
    Fault fault;
    if (!read_dictionary_bytes(old_path, &old, why)) return false;
    if (!decode_layout(old, &old_layout, &fault)) {
        *why = fault.reason;
        return false;
    }
    // Cut down only now, since decode_layout above needed the blocks as well. The index end is
    // kept beside the bytes, so take_header need not walk the old index again.
    old.resize(DIC_HEADER_SIZE);
    out->bytes = std::move(old);
    out->index_end = index_end_of(old_layout);
    out->whose = old_path;
    return true;
}

bool take_kept_header(std::vector<uint8_t>* file, const KeptHeader& kept, Fault* err) {
    return take_header(file, kept.bytes, kept.index_end, kept.whose, err);
}

// Two ways lead from the listing to bytes: encode_layout keeps the listing's placement, while
// repack takes only the words and lets build_dictionary place them anew. A null kept means that no
// other dictionary's header is wanted. On failure err holds the line and the reason.
bool make_dictionary_bytes(const std::string& text, const KeptHeader* kept, bool repack, std::vector<uint8_t>* file,
                           Fault* err, BuildStats* stats) {
    DicLayout layout;
    if (!parse_exact_listing(text, &layout, err)) return false;
    if (repack) {
        size_t left = 0;
        const std::vector<DicWord> words = indexed_words(layout, err, &left);
        // The room for the index: the kept header's, else the listing's own.
        const int room = kept != nullptr ? kept->index_end : index_end_of(layout);
        // The reason is tested before the build; otherwise a record that failed to split would
        // leave an empty word list, and an empty dictionary would be built from it. The room given
        // here is the limit that take_header checks again below.
        if (!err->reason.empty() || !build_dictionary(words, file, err, stats, room)) return false;
        if (left > 0) std::cerr << "qiradic: --repack: " << left << " records of blocks that no index record names left out\n";
        if (kept != nullptr) return take_kept_header(file, *kept, err);
        // With no kept header, the listing's own header bytes go in, bounded by the index length
        // that the listing had.
        return take_header(file, layout.header, index_end_of(layout), "the listing's index", err);
    }
    Fault le;
    if (!encode_layout(layout, file, &le)) {
        err->line = le.line;
        err->reason = le.reason;
        return false;
    }
    // Here build_dictionary has not run to fill the statistics, so they are counted from the
    // layout. A record that does not split into words still counts as a record but adds no words.
    if (stats != nullptr) {
        *stats = BuildStats{};
        std::vector<DicWord> words;
        for (const LayoutBlock& b : layout.blocks) {
            for (const LayoutRecord& r : b.records) {
                if (split_listing_words(r.words, r.reading, &words)) stats->words += words.size();
            }
            stats->records += b.records.size();
        }
        stats->blocks = layout.blocks.size();
    }
    return kept == nullptr || take_kept_header(file, *kept, err);
}

// The command table lets through one or two operands, so argc is 2 or 3 here. With two, the first
// must be --words; the path is the last one either way.
int run_dump(int argc, char** argv) {
    const bool words = argc == 3 && strcmp(argv[1], "--words") == 0;
    if (argc == 3 && !words) return unexpected_operand("dump", argv[1]);
    const char* path = argv[argc - 1];
    std::string err;
    std::vector<std::string> pieces;
    // Each piece is written by its length, so a NUL inside would not cut it short. The flush puts
    // the listing out before any message about damage goes to stderr.
    const auto print = [&pieces] {
        for (const std::string& p : pieces) std::cout.write(p.data(), static_cast<std::streamsize>(p.size()));
        std::cout.flush();
    };
    if (words) {
        // The pieces are printed before ok is looked at, so the words gathered ahead of a failure
        // still reach the output. The exact form below prints nothing unless the whole listing was
        // made.
        const bool ok = dump_dictionary_pieces(path, &pieces, &err);
        print();
        return ok ? 0 : refuse_file(path, err);
    }
    std::vector<uint8_t> bytes;
    std::vector<std::string> damaged;
    Fault fault;
    if (!read_dictionary_bytes(path, &bytes, &err)) return refuse_file(path, err);
    if (!print_exact_listing_pieces(bytes, &pieces, &damaged, &fault)) return refuse_file(path, fault.reason);
    print();
    for (const std::string& d : damaged) std::cerr << "qiradic: " << text_only(std::string(path) + ": " + d) << " (dumped as raw bytes)\n";
    return damaged.empty() ? 0 : 1;
}

namespace {

// listing_line takes bare pointers and needs NUL-terminated arrays, while a DicWord holds its
// reading and codes without the NUL. The terminators go on copies, so the word stays as it was.
std::string word_line_of(const DicWord& w) {
    std::vector<uint8_t> r(w.reading), c(w.codes);
    r.push_back(0);
    c.push_back(0);
    return listing_line(r.data(), w.units.c_str(), w.attribute, c.data());
}

// Encodes the changed layout and writes what differs; the message on failure.
int finish_in_place(const char* path, const InPlace& dic, const DicLayout& layout, int* written) {
    // Closes the in-place session on every path, so a caller must neither close it again nor use
    // it afterwards. The new bytes are encoded in full before anything is written, which is why a
    // layout that does not fit leaves the dictionary unchanged.
    std::vector<uint8_t> now;
    Fault le;
    std::string err;
    if (!encode_layout(layout, &now, &le)) {
        close_in_place();
        return refuse_file(path, le.reason + "; the dictionary is unchanged");
    }
    bool unconfirmed = false;
    const bool ok = write_in_place(dic, now, written, &err, &unconfirmed);
    close_in_place();
    // Tested ahead of ok, because bytes that were written but not confirmed on disk have a message
    // and exit status of their own and must not be reported as a plain refusal.
    if (unconfirmed) return written_unconfirmed(path, err);
    return ok ? 0 : refuse_file(path, err);
}

std::string blocks_written(int n) { return counted(n, "range") + " written"; }

}  // namespace

// Both forms end in the same list of words, added to one copy of the layout and written once.
// Input is parsed before the dictionary is opened, so a bad operand or listing never starts a
// session.
int run_add(int argc, char** argv) {
    const char* path = argv[1];
    std::vector<DicWord> words;
    Fault lerr;
    std::string source = "add";
    const bool joined = strncmp(argv[2], "--listing=", 10) == 0;
    if (joined || strcmp(argv[2], "--listing") == 0) {
        if (argc != (joined ? 3 : 4)) return usage_error(argc < (joined ? 3 : 4) ? "add: too few operands" : "add: too many operands");
        const char* file = joined ? argv[2] + 10 : argv[3];
        std::string text;
        if (!read_whole_file(file, &text)) return refuse_file(file, strerror(errno));
        source = strcmp(file, "-") == 0 ? "standard input" : file;
        if (listing_has_layout(text)) return refuse(source + ": add --listing takes a plain listing (no % lines)");
        if (!parse_listing(text, &words, &lerr)) return refuse(source + ":" + std::to_string(lerr.line) + ": " + lerr.reason);
        if (words.empty()) return refuse(source + ": the listing holds no word");
    } else {
        if (argc < 5) return usage_error("add: too few operands");
        // The operands are joined into one listing line, so that the command line and a listing
        // file obey the same parser: READING, WORD and ATTRIBUTE are parted by tabs, then each
        // code follows a space, as in "READING<tab>WORD<tab>11 01 02".
        std::string line = from_terminal(argv[2]) + "\t" + from_terminal(argv[3]) + "\t" + argv[4];
        for (int i = 5; i < argc; ++i) line += std::string(" ") + argv[i];
        if (!parse_listing(line, &words, &lerr) || words.size() != 1) return refuse(lerr.reason);
    }
    InPlace dic;
    std::string err;
    if (!open_in_place(path, &dic, &err)) return refuse_file(path, err);
    // Changes go to a copy. If the third of five words is refused, the two already added vanish
    // with the copy and the dictionary has not been touched.
    DicLayout layout = dic.layout;
    for (const DicWord& w : words) {
        if (!layout_add_word(&layout, w, &err)) {
            close_in_place();
            // The listing's line where there is one, else the dictionary.
            const std::string where = source == "add" ? std::string(path) + ": " : source + ":" + std::to_string(w.line) + ": ";
            return refuse(where + err + (words.size() > 1 ? " (no word of the listing was added)" : ""));
        }
    }
    int written = 0;
    const int status = finish_in_place(path, dic, layout, &written);
    if (status != 0) return status;
    // Printed only once the write has succeeded, so standard output never names a word that was
    // not added. The count goes to stderr, which keeps stdout a plain listing.
    for (const DicWord& w : words) std::cout << to_terminal(word_line_of(w)) << "\n";
    std::cerr << text_only(path) << ": " << counted(words.size(), "word") << " added, " << blocks_written(written) << "\n";
    return 0;
}

// argc is not looked at: the three operands read here are assured by the command table's minimum,
// which run_qiradic enforces before the call.
int run_remove(int, char** argv) {
    const char* path = argv[1];
    std::vector<uint8_t> reading;
    std::string err;
    if (Fault fault; !parse_listing_reading(from_terminal(argv[2]), &reading, &fault)) return refuse(fault.reason);
    char* end = nullptr;
    const long n = strtol(argv[3], &end, 10);
    // Refuses an empty operand (end did not move), trailing characters as in "3x", and numbers out
    // of range. strtol answers an overflow with LONG_MAX or LONG_MIN, which the range test
    // catches, so the cast to int below loses nothing.
    if (end == argv[3] || *end != 0 || n < 1 || n > MAX_ENTRIES) return usage_error(("N must be a word number, 1 to " + std::to_string(MAX_ENTRIES)).c_str());
    InPlace dic;
    if (!open_in_place(path, &dic, &err)) return refuse_file(path, err);
    DicLayout layout = dic.layout;
    if (!layout_remove_word(&layout, reading, static_cast<int>(n), &err)) {
        close_in_place();
        return refuse_file(path, err);
    }
    int changes = 0;
    // Compares the layout as opened with the changed copy, which is why dic.layout itself must not
    // be altered by the removal.
    const std::string summary = word_change_summary(dic.layout, layout, &changes);
    int written = 0;
    const int status = finish_in_place(path, dic, layout, &written);
    if (status != 0) return status;
    // Only the summary's first line, with its newline, is shown. Without a newline, npos + 1 wraps
    // to 0 and nothing is printed.
    std::cout << to_terminal(summary.substr(0, summary.find('\n') + 1));
    std::cerr << text_only(path) << ": 1 word removed, " << blocks_written(written) << "\n";
    return 0;
}

namespace {

// Runs the editor on a file; its exit status, or -1 when it could not start.
int run_editor(const std::string& file) {
    // A variable set to the empty string counts as unset, so VISUAL="" still falls through to
    // EDITOR and then to vi.
    const char* editor = getenv("VISUAL");
    if (editor == nullptr || *editor == 0) editor = getenv("EDITOR");
    if (editor == nullptr || *editor == 0) editor = "vi";
    // Through the shell, as other tools do, so that "emacs -nw" works; the
    // file name goes as an argument, never into the command text.
    const std::string command = std::string(editor) + " \"$1\"";
    // After the command text, the second "sh" becomes $0 and the file $1. With EDITOR="emacs -nw"
    // the shell runs: emacs -nw "$1".
    const char* args[] = {"sh", "-c", command.c_str(), "sh", file.c_str(), nullptr};
    pid_t pid;
    // Fails only when the shell cannot be started. A missing editor is found out by the shell,
    // which then exits with 127, and that comes back as an ordinary status.
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(args), environ) != 0) return -1;
    int st = 0;
    // A signal may interrupt the wait while the editor is still running; giving up then would read
    // the text before the user is done.
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // An editor killed by a signal gets the shell's convention: 128 plus the signal, so SIGINT (2)
    // gives 130. That is never 0, so the edit is not applied.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

// Writes the text through the descriptor mkstemps gave, and closes it.
bool write_text(int fd, const std::string& text) {
    const bool ok = file_write(fd, text.data(), text.size()) == text.size();
    // close comes first in the expression so that it runs even after a short write. Its own
    // failure counts too, since some systems report a write error only there.
    return ::close(fd) == 0 && ok;
}

// The lookup reaches a block's words only through an index record that
// names it.  An edit may keep a layout that was already so (the text form
// holds every file), but may not make it so: a block that held records and
// was named before must stay named, and an index record may not come to name
// a block past the end of the file.  Empty when the edit keeps every word
// reachable that was.
std::string words_made_unreachable(const DicLayout& before, const DicLayout& after) {
    const auto named = [](const DicLayout& l, size_t n) {
        for (const LayoutIndexRecord& r : l.index) {
            if (r.block_no == n) return true;
        }
        return false;
    };
    for (size_t n = 0; n < after.blocks.size() && n < before.blocks.size(); ++n) {
        // A block emptied by the edit may lose its index record, as it has no words left to reach.
        // Blocks are compared by number, so only those present in both layouts are looked at.
        if (!after.blocks[n].records.empty() && named(before, n) && !named(after, n)) {
            return "line " + std::to_string(after.blocks[n].line) + ": block " + std::to_string(n) +
                   " holds words, but no index record names it any more (its words could not be looked up)";
        }
    }
    for (const LayoutIndexRecord& r : after.index) {
        // With 5 blocks, numbered 0 to 4, an edit that makes a record name block 5 is refused,
        // unless the index already named 5 before.
        if (r.block_no >= after.blocks.size() && !named(before, r.block_no)) {
            return "line " + std::to_string(r.line) + ": the index names block " + std::to_string(r.block_no) +
                   ", past the last block of the file (" + std::to_string(after.blocks.size()) + " blocks)";
        }
    }
    return "";
}

}  // namespace

// The session opened here stays open while the editor runs, so each way out must close it. The
// temporary file is removed when the edit is dropped, unchanged or applied, and kept when the
// edited text is refused, so the user's work is not lost.
int run_edit(int, char** argv) {
    const char* path = argv[1];
    InPlace dic;
    std::string err;
    if (!open_in_place(path, &dic, &err)) return refuse_file(path, err);
    const char* tmpdir = getenv("TMPDIR");
    std::string name = std::string(tmpdir != nullptr && *tmpdir != 0 ? tmpdir : "/tmp") + "/qiradic-edit-XXXXXX.txt";
    // mkstemps replaces the six X's in name itself and creates the file; 4 is the length of the
    // ".txt" that must stay behind them.
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0) {
        close_in_place();
        return refuse_file(path, "cannot make a file to edit in: " + std::string(strerror(errno)));
    }
    const std::string text = print_exact_listing(dic.layout, nullptr);
    if (!write_text(fd, text)) {
        unlink(name.c_str());
        close_in_place();
        return refuse_file(path, "cannot write the text to edit to " + name);
    }
    const int status = run_editor(name);
    std::string edited;
    if (status != 0) {
        unlink(name.c_str());
        close_in_place();
        return refuse_file(path, status < 0 ? std::string("the editor cannot be started; nothing written")
                                            : "the editor ended with status " + std::to_string(status) + "; nothing written");
    }
    // The editor may have left anything at the name: only a regular file is
    // read (a FIFO would block, a link would read some other file).
    if (!read_regular_file(name.c_str(), false, &edited)) {
        // The message is made before unlink, which may set errno anew.
        const std::string unread = errno == EINVAL || errno == ELOOP ? "no longer a regular file" : strerror(errno);
        unlink(name.c_str());  // the name is ours; a directory there stays
        close_in_place();
        return refuse_file(path, "the edited text " + name + " cannot be read (" + unread + "); nothing written");
    }
    // From here on the text may hold the user's changes, so a refusal leaves the file in place and
    // says where it is.
    const auto keep = [&](const std::string& why) {
        close_in_place();
        return refuse_file(path, why + "; nothing written; the edited text is kept in " + name);
    };
    if (edited == text) {
        unlink(name.c_str());
        close_in_place();
        std::cerr << text_only(path) << ": no change\n";
        return 0;
    }
    DicLayout layout;
    Fault lerr;
    if (!listing_has_layout(edited)) return keep("the edited text lost its layout lines");
    if (!parse_exact_listing(edited, &layout, &lerr)) return keep("line " + std::to_string(lerr.line) + ": " + lerr.reason);
    std::vector<uint8_t> now;
    Fault le;
    if (!encode_layout(layout, &now, &le)) return keep("line " + std::to_string(le.line) + ": " + le.reason);
    // Besides keeping the dictionary's size, this makes the block comparison below sound: it reads
    // both byte arrays at the same offsets.
    if (now.size() != dic.bytes.size()) return keep("the file would change size (edit keeps blocks and bytes; build makes a new file)");
    // A block whose bytes change obeys the writer's rule even when its size
    // stays: at most 1022 used bytes.
    for (size_t n = 0; n < layout.blocks.size(); ++n) {
        const size_t at = DIC_HEADER_SIZE + n * DIC_BLOCK_SIZE;
        // Blocks with the same bytes are passed over, so one that was already fuller than the
        // limit does not stop an edit elsewhere. A damaged block is held as raw bytes and has no
        // records to measure.
        if (memcmp(now.data() + at, dic.bytes.data() + at, DIC_BLOCK_SIZE) == 0 || layout.blocks[n].damaged) continue;
        const int used = layout_block_used(layout.blocks[n]);
        if (used > MAX_USED_WRITTEN) {
            return keep("line " + std::to_string(layout.blocks[n].line) + ": block " + std::to_string(n) + ": " + std::to_string(used) +
                        " used bytes, more than the 1022 a changed block may hold");
        }
    }
    const std::string unreachable = words_made_unreachable(dic.layout, layout);
    if (!unreachable.empty()) return keep(unreachable);
    int changes = 0;
    const std::string summary = word_change_summary(dic.layout, layout, &changes);
    int written = 0;
    bool unconfirmed = false;
    if (!write_in_place(dic, now, &written, &err, &unconfirmed)) {
        close_in_place();  // err says already whether anything was written
        if (unconfirmed) return written_unconfirmed(path, err + "; the edited text is kept in " + name);
        return refuse_file(path, err + "; the edited text is kept in " + name);
    }
    close_in_place();
    // Removed only after the write is known to have succeeded; until then this text is the sole
    // copy of the edit.
    unlink(name.c_str());
    std::cout << to_terminal(summary);
    std::cerr << text_only(path) << ": " << blocks_written(written) << "\n";
    return 0;
}
