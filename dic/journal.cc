// The rollback journal (format and rules in dic/journal.h).
#include "dic/journal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "dic/failure.h"
#include "dic/sha256.h"
#include "platform/alloc.h"
#include "platform/file.h"

namespace {

constexpr char MAGIC[8] = {'Q', 'I', 'R', 'A', 'J', 'R', 'N', 'L'};
constexpr uint32_t VERSION = 2;      // what a change writes
constexpr uint32_t OLD_VERSION = 1;  // still recovered: no device and inode
constexpr size_t OWNER_SIZE = 16;    // version 2: the dictionary's device and inode
constexpr size_t HEADER_SIZE = 24;
constexpr size_t RANGE_HEAD_SIZE = 8 + 2 * SHA256_SIZE;
constexpr char SUFFIX[] = "-journal";

// The open dictionary, as the journal knows it.
struct Target {
    int fd = -1;
    bool writable = false;
    uint64_t device = 0;  // of the file open on fd
    uint64_t inode = 0;
    char path[PATH_MAX];     // native form of the path it was opened by
    char journal[PATH_MAX];  // beside the file the path resolves to
    char dir[PATH_MAX];      // that file's directory, for messages
};
Target target;

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_u64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t get_u64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

uint32_t get_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Sets *f to the kind and the reason made of format with a and b.  A reason
// never names the dictionary itself (whoever reports it names the file
// once); it names the journal or the directory where that is the point.
void set_fault(Fault* f, FaultKind kind, const char* format, const char* a = "", const char* b = "") {
    char text[3 * PATH_MAX];
    snprintf(text, sizeof text, format, a, b);
    fail(f, kind, text);
}

// The open's failure code, with *f saying that memory ran out.
int16_t out_of_memory(Fault* f) {
    fail(f, FaultKind::NO_MEMORY, "out of memory");
    return DIC_ERR_NO_MEMORY;
}

// The journal's name and the directory for a native path.
bool names_for(const char* native, char* journal, char* dir) {
    char real[PATH_MAX];
    if (!file_real_path(native, real, sizeof real)) {
        if (strlen(native) >= sizeof real) return false;
        strcpy(real, native);
    }
    const size_t len = strlen(real);
    if (len + sizeof SUFFIX >= PATH_MAX) return false;
    memcpy(journal, real, len);
    memcpy(journal + len, SUFFIX, sizeof SUFFIX);
    const char* slash = strrchr(real, '/');
    if (slash == nullptr) {
        strcpy(dir, ".");
    } else {
        const size_t dir_len = slash == real ? 1 : static_cast<size_t>(slash - real);
        memcpy(dir, real, dir_len);
        dir[dir_len] = 0;
    }
    return true;
}

bool read_at(int fd, int64_t offset, uint8_t* buf, size_t n) {
    return file_seek(fd, static_cast<int32_t>(offset)) && file_read(fd, buf, n) == n;
}

bool write_at(int fd, int64_t offset, const uint8_t* buf, size_t n) {
    return file_seek(fd, static_cast<int32_t>(offset)) && file_write(fd, buf, n) == n;
}

// Removes the journal and flushes its directory; false when either fails.
bool remove_journal() { return file_remove(target.journal) && file_sync_dir_of(target.journal); }

// ---- Reading a journal --------------------------------------------------------

struct Range {
    uint32_t offset;
    uint32_t length;
    const uint8_t* old_hash;
    const uint8_t* new_hash;
    const uint8_t* old_bytes;
    const uint8_t* new_bytes;
};

enum JournalState { JOURNAL_WHOLE, JOURNAL_UNFINISHED, JOURNAL_INCONSISTENT };

// Checks the journal's own frame: an image that is not whole (cut short, or
// failing its checksum) was never followed by a write of the dictionary.
bool frame_is_whole(const uint8_t* j, size_t n) {
    if (n < HEADER_SIZE + SHA256_SIZE || memcmp(j, MAGIC, sizeof MAGIC) != 0) return false;
    const uint32_t version = get_u32(j + 8);
    if (version != VERSION && version != OLD_VERSION) return false;
    if (version == VERSION && n < HEADER_SIZE + OWNER_SIZE + SHA256_SIZE) return false;
    if (get_u32(j + 20) != n) return false;
    uint8_t sum[SHA256_SIZE];
    sha256(j, n - SHA256_SIZE, sum);
    return memcmp(sum, j + n - SHA256_SIZE, SHA256_SIZE) == 0;
}

// Where the ranges of a whole journal end: before the device and inode
// (version 2) and the checksum.
size_t ranges_end(const uint8_t* j, size_t n) {
    return n - SHA256_SIZE - (get_u32(j + 8) == VERSION ? OWNER_SIZE : 0);
}

// The i-th range of a whole journal; false when the ranges break the
// format's invariants (out of order, overlapping, past the end, hashes that
// do not match their bytes).  *at walks the image.
bool next_range(const uint8_t* j, size_t n, size_t* at, uint32_t file_size, int64_t* prev_end, Range* r) {
    const size_t body_end = ranges_end(j, n);
    if (body_end - *at < RANGE_HEAD_SIZE) return false;
    r->offset = get_u32(j + *at);
    r->length = get_u32(j + *at + 4);
    r->old_hash = j + *at + 8;
    r->new_hash = r->old_hash + SHA256_SIZE;
    if (r->length == 0 || static_cast<int64_t>(r->offset) < *prev_end ||
        static_cast<uint64_t>(r->offset) + r->length > file_size ||
        static_cast<uint64_t>(r->offset) + r->length > INT32_MAX ||
        (body_end - *at - RANGE_HEAD_SIZE) / 2 < r->length) {
        return false;
    }
    r->old_bytes = j + *at + RANGE_HEAD_SIZE;
    r->new_bytes = r->old_bytes + r->length;
    uint8_t h[SHA256_SIZE];
    sha256(r->old_bytes, r->length, h);
    if (memcmp(h, r->old_hash, SHA256_SIZE) != 0) return false;
    sha256(r->new_bytes, r->length, h);
    if (memcmp(h, r->new_hash, SHA256_SIZE) != 0) return false;
    *at += RANGE_HEAD_SIZE + 2 * static_cast<size_t>(r->length);
    *prev_end = static_cast<int64_t>(r->offset) + r->length;
    return true;
}

enum RangeState { RANGE_OLD, RANGE_CHANGED, RANGE_FOREIGN };

RangeState classify(const Range& r, const uint8_t* now) {
    if (memcmp(now, r.old_bytes, r.length) == 0) return RANGE_OLD;
    for (uint32_t i = 0; i < r.length; ++i) {
        if (now[i] != r.old_bytes[i] && now[i] != r.new_bytes[i]) return RANGE_FOREIGN;
    }
    return RANGE_CHANGED;  // new, or torn between old and new
}

// Decides on a whole journal image and, when it must, rolls it back through
// write_fd (-1: the file cannot be written).  0 done (the file holds its old
// bytes; the journal is to be removed); otherwise the open's failure code
// with the reason in *f, nothing touched.
int16_t roll_back(const uint8_t* j, size_t n, int fd, int write_fd, Fault* f) {
    FileInfo info;
    if (!file_info_fd(fd, &info)) {
        set_fault(f, FaultKind::SYSTEM, "cannot examine the file");
        return DIC_ERR_OPEN;
    }
    const uint32_t recorded_size = get_u32(j + 12);
    const uint32_t count = get_u32(j + 16);
    if (static_cast<int64_t>(recorded_size) != info.size) {
        set_fault(f, FaultKind::DAMAGED, "the journal %s was made for a file of another size; nothing was changed", target.journal);
        return DIC_ERR_OPEN;
    }
    // First pass: every range must be old, new or torn; find the largest.
    size_t at = HEADER_SIZE;
    int64_t prev_end = 0;
    uint32_t largest = 0;
    Range r;
    for (uint32_t i = 0; i < count; ++i) {
        if (!next_range(j, n, &at, recorded_size, &prev_end, &r)) {
            set_fault(f, FaultKind::DAMAGED, "the journal %s is not well formed; nothing was changed", target.journal);
            return DIC_ERR_OPEN;
        }
        if (r.length > largest) largest = r.length;
    }
    if (at != ranges_end(j, n)) {
        set_fault(f, FaultKind::DAMAGED, "the journal %s is not well formed; nothing was changed", target.journal);
        return DIC_ERR_OPEN;
    }
    auto* now = static_cast<uint8_t*>(mem_alloc(largest > 0 ? largest : 1));
    if (now == nullptr) return out_of_memory(f);
    int16_t result = 0;
    bool changed = false;
    at = HEADER_SIZE;
    prev_end = 0;
    for (uint32_t i = 0; i < count && result == 0; ++i) {
        next_range(j, n, &at, recorded_size, &prev_end, &r);
        if (!read_at(fd, r.offset, now, r.length)) {
            set_fault(f, FaultKind::SYSTEM, "cannot read the file");
            result = DIC_ERR_OPEN;
        } else {
            const RangeState s = classify(r, now);
            if (s == RANGE_FOREIGN) {
                char where[32];
                snprintf(where, sizeof where, "%u", r.offset);
                set_fault(f, FaultKind::DAMAGED, "the bytes at offset %s are not those its journal %s recorded; nothing was changed", where,
                           target.journal);
                result = DIC_ERR_OPEN;
            }
            changed = changed || s == RANGE_CHANGED;
        }
    }
    mem_free(now);
    if (result != 0 || !changed) return result;
    if (write_fd < 0) {
        set_fault(f, FaultKind::REFUSED, "the journal %s holds a change cut short, and the file cannot be written to roll it back",
                   target.journal);
        return DIC_ERR_OPEN;
    }
    // Second pass: the old bytes go back, then the file is flushed.
    at = HEADER_SIZE;
    prev_end = 0;
    for (uint32_t i = 0; i < count; ++i) {
        next_range(j, n, &at, recorded_size, &prev_end, &r);
        if (!write_at(write_fd, r.offset, r.old_bytes, r.length)) {
            set_fault(f, FaultKind::SYSTEM, "cannot write the file to roll back the change its journal holds");
            return DIC_ERR_OPEN;
        }
    }
    if (!file_sync(write_fd)) {
        set_fault(f, FaultKind::SYSTEM, "cannot write the file to roll back the change its journal holds");
        return DIC_ERR_OPEN;
    }
    return 0;
}

// A journal that is not to be applied is moved to a name of its own beside
// it, "<journal>.<what>" (or "<journal>.<what>.N" where that is taken), and
// never removed: it is the evidence of what happened.  False (errno) when
// no name could be had.
bool set_aside(const char* what, char* aside, size_t cap) {
    for (int i = 1; i <= 99; ++i) {
        const int len = i == 1 ? snprintf(aside, cap, "%s.%s", target.journal, what)
                               : snprintf(aside, cap, "%s.%s.%d", target.journal, what, i);
        if (len < 0 || static_cast<size_t>(len) >= cap) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (file_move_aside(target.journal, aside)) {
            file_sync_dir_of(target.journal);  // a crash before it only brings the old name back
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// The note of an open that set a journal aside.
char open_note[3 * PATH_MAX];

// Sets the journal aside with the note why (a damaged one, a stale one), so
// that the open goes on; a place that cannot be written keeps it where it is
// (a reader goes on, a writer, which needs the name, is refused).  0 or the
// open's failure code with the reason in *f.
int16_t put_aside(const char* what, const char* why, bool writable, Fault* f) {
    char aside[PATH_MAX + 16];
    if (set_aside(what, aside, sizeof aside)) {
        snprintf(open_note, sizeof open_note, "%s: a journal %s; kept as %s", target.journal, why, aside);
        return 0;
    }
    const int error = errno;
    if (!writable) {
        snprintf(open_note, sizeof open_note, "%s: a journal %s; left where it is", target.journal, why);
        return 0;
    }
    char text[2 * PATH_MAX];
    snprintf(text, sizeof text, "the journal %s (%s) cannot be set aside: %s; nothing was changed", target.journal,
             why, strerror(error));
    fail(f, FaultKind::SYSTEM, text);
    return DIC_ERR_OPEN;
}

// Whether the journal may be this dictionary's at all: a regular file of one
// name, owned by the dictionary's owner or by the running user.  Anything
// else (planted by another user, a link to another file's journal) is left
// as it is and refuses the open with the reason.
bool journal_trusted(const FileInfo& ji, const FileInfo& di, Fault* f) {
    char detail[64];
    if (!ji.regular) {
        set_fault(f, FaultKind::REFUSED, "%s is in the place of a journal, but is not a plain file; nothing was changed",
                  target.journal);
        return false;
    }
    if (ji.links != 1) {
        snprintf(detail, sizeof detail, "%u", ji.links);
        set_fault(f, FaultKind::REFUSED,
                  "the journal %s has %s names (hard links), so it may be another file's; it was left as it is and "
                  "nothing was changed",
                  target.journal, detail);
        return false;
    }
    if (ji.uid != di.uid && ji.uid != file_user_id()) {
        snprintf(detail, sizeof detail, "%u", ji.uid);
        set_fault(f, FaultKind::REFUSED,
                  "the journal %s belongs to user %s, neither the dictionary's owner nor you; it was left as it is and "
                  "nothing was changed",
                  target.journal, detail);
        return false;
    }
    return true;
}

// Who recovers: an open for reading only, one for writing (which will need
// the journal's name), or a build about to replace the file.
enum Recovering { FOR_READING, FOR_WRITING, FOR_BUILD };

// Looks for the journal and acts on it (see dic/journal.h).  0 when the file
// may be used (no journal left, or one that could not be removed but was
// settled); otherwise the open's failure code with the reason in *f.
int16_t recover(int fd, int write_fd, Recovering who, Fault* f) {
    const bool writable = who != FOR_READING;
    FileInfo ji;
    if (!file_info_path(target.journal, false, &ji)) return 0;  // none
    FileInfo di;
    if (!file_info_fd(fd, &di)) {
        set_fault(f, FaultKind::SYSTEM, "cannot examine the file");
        return DIC_ERR_OPEN;
    }
    if (!journal_trusted(ji, di, f)) return DIC_ERR_OPEN;
    if (ji.size == 0) {
        remove_journal();  // cut short before its first byte: it holds nothing
        return 0;
    }
    // No journal of this file can be longer than one holding every byte
    // twice in ranges of one byte.
    const uint64_t longest =
        HEADER_SIZE + OWNER_SIZE + SHA256_SIZE + static_cast<uint64_t>(di.size) * (RANGE_HEAD_SIZE + 2);
    if (static_cast<uint64_t>(ji.size) > longest || static_cast<uint64_t>(ji.size) > UINT32_MAX) {
        if (who == FOR_BUILD) {  // never applied, and the file goes
            remove_journal();
            return 0;
        }
        return put_aside("damaged", "longer than any of this file", writable, f);
    }
    const size_t n = static_cast<size_t>(ji.size);
    auto* image = static_cast<uint8_t*>(mem_alloc(n));
    if (image == nullptr) return out_of_memory(f);
    const int jfd = file_open_plain_read(target.journal);
    const bool got = jfd >= 0 && file_read(jfd, image, n) == n;
    if (jfd >= 0) file_close(jfd);
    int16_t result = 0;
    bool settled = true;  // rolled back, or nothing to roll back: removed
    if (!got) {
        set_fault(f, FaultKind::SYSTEM, "cannot read the journal %s", target.journal);
        result = DIC_ERR_OPEN;
    } else if (!frame_is_whole(image, n)) {
        // Cut short or damaged: the dictionary is never written before its
        // journal is whole and flushed, so there is nothing to undo.  A
        // build, which replaces the file, removes it; an open keeps it.
        settled = who == FOR_BUILD;
        if (!settled) result = put_aside("damaged", "not whole (cut short, or failing its checksum)", writable, f);
    } else if (get_u32(image + 8) == VERSION &&
               (get_u64(image + n - SHA256_SIZE - OWNER_SIZE) != di.device ||
                get_u64(image + n - SHA256_SIZE - OWNER_SIZE + 8) != di.inode)) {
        // Made for another file: the one this name held before a build, or
        // the original of a copied or restored folder.
        settled = false;
        result = put_aside("stale", "made for another file (another device and inode)", writable, f);
    } else {
        result = roll_back(image, n, fd, write_fd, f);
    }
    mem_free(image);
    if (result != 0) return result;
    if (settled) remove_journal();  // a read-only place keeps it; it is settled
    // The header is read next, from the start.
    if (!file_seek(fd, 0)) {
        set_fault(f, FaultKind::SYSTEM, "cannot read the file");
        return DIC_ERR_OPEN;
    }
    return 0;
}

// ---- Writing a change ---------------------------------------------------------

// Sorted copy of the ranges that write something; false when they overlap.
bool sorted_ranges(const DicChange* changes, int count, DicChange* out, int* used) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (changes[i].length == 0) continue;
        int k = n++;
        while (k > 0 && out[k - 1].offset > changes[i].offset) {
            out[k] = out[k - 1];
            --k;
        }
        out[k] = changes[i];
    }
    for (int i = 1; i < n; ++i) {
        if (static_cast<int64_t>(out[i - 1].offset) + out[i - 1].length > out[i].offset) return false;
    }
    *used = n;
    return true;
}

// The journal image of the ranges: their old bytes read from the file, their
// new bytes, the hashes and the checksum.  0, or a dic_error code.
int16_t make_image(const DicChange* ranges, int n, uint32_t file_size, uint8_t* image, size_t size) {
    memcpy(image, MAGIC, sizeof MAGIC);
    put_u32(image + 8, VERSION);
    put_u32(image + 12, file_size);
    put_u32(image + 16, static_cast<uint32_t>(n));
    put_u32(image + 20, static_cast<uint32_t>(size));
    size_t at = HEADER_SIZE;
    for (int i = 0; i < n; ++i) {
        const auto len = static_cast<size_t>(ranges[i].length);
        uint8_t* head = image + at;
        uint8_t* old_bytes = head + RANGE_HEAD_SIZE;
        put_u32(head, static_cast<uint32_t>(ranges[i].offset));
        put_u32(head + 4, static_cast<uint32_t>(len));
        if (!file_seek(target.fd, ranges[i].offset)) return DIC_ERR_SEEK;
        if (file_read(target.fd, old_bytes, len) != len) return DIC_ERR_READ;
        memcpy(old_bytes + len, ranges[i].bytes, len);
        sha256(old_bytes, len, head + 8);
        sha256(old_bytes + len, len, head + 8 + SHA256_SIZE);
        at += RANGE_HEAD_SIZE + 2 * len;
    }
    put_u64(image + at, target.device);
    put_u64(image + at + 8, target.inode);
    at += OWNER_SIZE;
    sha256(image, at, image + at);
    return 0;
}

// Creates the journal and makes it and its name durable.  0, or a dic_error
// code with the reason in *f (the journal then removed again as far as
// possible).
int16_t put_journal(const uint8_t* image, size_t size, uint32_t mode, Fault* f) {
    const int jfd = file_create_exclusive(target.journal, static_cast<int>(mode & 0666));
    if (jfd < 0) {
        set_fault(f, FaultKind::SYSTEM, "cannot create the journal %s: %s", target.journal,
                  strerror(errno));
        return DIC_ERR_WRITE;
    }
    errno = 0;
    bool ok = file_write(jfd, image, size) == size && file_sync(jfd);
    file_close(jfd);
    ok = ok && file_sync_dir_of(target.journal);
    const int error = errno;
    if (ok) return 0;
    remove_journal();  // the dictionary is untouched: the journal has no use
    set_fault(f, FaultKind::SYSTEM, "cannot write the journal %s: %s", target.journal,
              error != 0 ? strerror(error) : "short write");
    return DIC_ERR_WRITE;
}

// Writes the new bytes and flushes the file.
int16_t put_ranges(const DicChange* ranges, int n) {
    for (int i = 0; i < n; ++i) {
        if (!file_seek(target.fd, ranges[i].offset)) return DIC_ERR_SEEK;
        const auto len = static_cast<size_t>(ranges[i].length);
        if (file_write(target.fd, ranges[i].bytes, len) != len) return DIC_ERR_WRITE;
    }
    return file_sync(target.fd) ? 0 : DIC_ERR_WRITE;
}

// A dic_error code with its fault: the reason, when there is one, in *f.
int16_t failed(int16_t code, Fault* f, FaultKind kind = FaultKind::SYSTEM) {
    if (!*f) fail(f, code == DIC_ERR_NO_MEMORY ? FaultKind::NO_MEMORY : kind, "");
    return code;
}

int16_t write_sorted(const DicChange* ranges, int n, const FileInfo& info, Fault* f) {
    uint64_t size = HEADER_SIZE + OWNER_SIZE + SHA256_SIZE;
    for (int i = 0; i < n; ++i) size += RANGE_HEAD_SIZE + 2 * static_cast<uint64_t>(ranges[i].length);
    if (size > UINT32_MAX) return failed(DIC_ERR_NO_MEMORY, f);
    auto* image = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(size)));
    if (image == nullptr) return failed(DIC_ERR_NO_MEMORY, f);
    errno = 0;
    int16_t code = make_image(ranges, n, static_cast<uint32_t>(info.size), image, static_cast<size_t>(size));
    if (code != 0) {
        const int error = errno;
        fail(f, FaultKind::SYSTEM, std::string("cannot read the file: ") + (error != 0 ? strerror(error) : "short read"));
    }
    if (code == 0) code = put_journal(image, static_cast<size_t>(size), info.mode, f);
    mem_free(image);
    if (code != 0) return failed(code, f);
    // From here on the dictionary may hold new bytes: a failure leaves the
    // journal, which is rolled back at once when it can be, and otherwise
    // at the next open.
    errno = 0;
    code = put_ranges(ranges, n);
    // THE COMMIT POINT: the journal's removal.  Before it, any failure rolls
    // the change back and the dictionary is unchanged; once the name is
    // gone the change stands (unless the system crashes before the removal
    // reaches the disk, when the next open rolls it back).
    if (code == 0 && !file_remove(target.journal)) code = DIC_ERR_WRITE;
    const int write_errno = errno;
    if (code != 0) {
        // The first cause is what the user can act on; the rollback's own
        // outcome only says when the old bytes are back.
        char why[256];
        snprintf(why, sizeof why, "cannot write the file: %s", write_errno != 0 ? strerror(write_errno) : "short write");
        Fault rollback;
        if (recover(target.fd, target.fd, FOR_WRITING, &rollback) == 0) {
            set_fault(f, FaultKind::SYSTEM, "%s; the change was taken back", why);
        } else {
            set_fault(f, FaultKind::SYSTEM, "%s; its journal %s is rolled back at the next open", why, target.journal);
        }
        return code;
    }
    // After the commit point nothing is taken back: a failure says that the
    // change was written but may not have reached the disk.
    errno = 0;
    if (!file_sync_dir_of(target.journal)) {
        const int error = errno;
        set_fault(f, FaultKind::UNCONFIRMED, "%s%s", DIC_UNCONFIRMED_PREFIX, error != 0 ? strerror(error) : "no reason given");
        return DIC_ERR_WRITE;
    }
    return 0;
}

int16_t write_changes(const DicChange* changes, int count, Fault* f) {
    if (target.fd < 0 || count < 0) return failed(DIC_ERR_SEEK, f, FaultKind::REFUSED);
    for (int i = 0; i < count; ++i) {
        if (changes[i].offset < 0 || changes[i].length < 0) return failed(DIC_ERR_SEEK, f, FaultKind::REFUSED);
    }
    if (!target.writable) return failed(DIC_ERR_WRITE, f, FaultKind::REFUSED);
    FileInfo info;
    if (!file_info_fd(target.fd, &info)) return failed(DIC_ERR_WRITE, f);
    for (int i = 0; i < count; ++i) {
        if (static_cast<int64_t>(changes[i].offset) + changes[i].length > info.size) {
            return failed(DIC_ERR_SEEK, f, FaultKind::REFUSED);
        }
    }
    if (!file_is_at_path(target.fd, target.path)) {
        set_fault(f, FaultKind::REFUSED, "the file was replaced or removed since it was opened; nothing was written");
        return DIC_ERR_WRITE;
    }
    if (count == 0) return 0;
    auto* ranges = static_cast<DicChange*>(mem_alloc(static_cast<size_t>(count) * sizeof(DicChange)));
    if (ranges == nullptr) return failed(DIC_ERR_NO_MEMORY, f);
    int n = 0;
    int16_t code = 0;
    if (!sorted_ranges(changes, count, ranges, &n)) {
        code = failed(DIC_ERR_SEEK, f, FaultKind::REFUSED);
    } else if (n > 0) {
        code = write_sorted(ranges, n, info, f);
    }
    mem_free(ranges);
    return code;
}

}  // namespace

int dic_write_changes(const DicChange* changes, int count, Fault* fault) {
    Fault f;
    const int16_t code = write_changes(changes, count, &f);
    if (fault != nullptr) *fault = f;
    if (code == 0) {
        dic_clear_failure();
        return 0;
    }
    return dic_fail(code, f);
}

bool dic_journal_path(const char* path, char* out, size_t cap) {
    char native[PATH_MAX];
    char journal[PATH_MAX];
    char dir[PATH_MAX];
    if (strlen(path) >= sizeof native) return false;
    file_native_path(native, sizeof native, path);
    if (!names_for(native, journal, dir) || strlen(journal) >= cap) return false;
    strcpy(out, journal);
    return true;
}

int16_t journal_attach(int fd, const char* path, bool writable, Fault* f) {
    target.fd = -1;
    open_note[0] = 0;
    FileInfo info;
    if (!file_info_fd(fd, &info)) {
        fail(f, FaultKind::SYSTEM, std::string("cannot examine the file: ") + strerror(errno));
        return DIC_ERR_OPEN;
    }
    target.device = info.device;
    target.inode = info.inode;
    if (writable && info.links > 1) {
        // Its journal is found by one name only: after a crash, an open by
        // another name would find the file half written and no journal.
        char text[256];
        snprintf(text, sizeof text,
                 "the file has %u names (hard links), and a change through one of them could not be recovered "
                 "through another; copy it (cp) to a file of one name to change it",
                 info.links);
        fail(f, FaultKind::REFUSED, text);
        return DIC_ERR_OPEN;
    }
    if (strlen(path) >= sizeof target.path) {
        fail(f, FaultKind::REFUSED, "the path is too long");
        return DIC_ERR_OPEN;
    }
    file_native_path(target.path, sizeof target.path, path);
    if (!names_for(target.path, target.journal, target.dir)) {
        set_fault(f, FaultKind::REFUSED, "the path is too long to name a journal beside the file");
        return DIC_ERR_OPEN;
    }
    int16_t result = 0;
    if (writable) {
        result = recover(fd, fd, FOR_WRITING, f);
    } else {
        FileInfo ji;
        if (file_info_path(target.journal, false, &ji)) {
            // A change was cut short: rolling it back needs the file alone
            // and writable.
            if (!file_relock(fd, true)) {
                char holder[96];
                file_lock_holder(target.path, holder, sizeof holder);
                set_fault(f, FaultKind::IN_USE, "in use by another program%s; the change its journal holds cannot be rolled back now",
                          holder);
                file_relock(fd, false);
                return DIC_ERR_OPEN;
            }
            const int write_fd = file_reopen_rw(target.path, fd);
            result = recover(fd, write_fd, FOR_READING, f);
            if (write_fd >= 0) file_close(write_fd);
            if (!file_relock(fd, false) && result == 0) {
                char holder[96];
                file_lock_holder(target.path, holder, sizeof holder);
                set_fault(f, FaultKind::IN_USE, "in use by another program%s", holder);
                result = DIC_ERR_OPEN;
            }
        }
    }
    if (result != 0) return result;
    if (writable) {
        // Every change needs a journal beside the file: find out now, not
        // after the editing is done.
        const int probe = file_create_exclusive(target.journal, 0600);
        int why = errno;
        if (probe >= 0) {
            file_close(probe);
            why = file_remove(target.journal) ? 0 : errno;
        }
        if (why != 0) {
            set_fault(f, FaultKind::SYSTEM, "cannot create a journal in %s: %s", target.dir, strerror(why));
            return DIC_ERR_OPEN;
        }
    }
    target.fd = fd;
    target.writable = writable;
    return 0;
}

void journal_detach() { target.fd = -1; }

const char* journal_open_note() { return open_note; }

int16_t journal_settle(int fd, const char* native, Fault* f) {
    const Target open_dictionary = target;  // restored below
    target.fd = -1;
    int16_t result = 0;
    FileInfo info;
    if (!names_for(native, target.journal, target.dir)) {
        fail(f, FaultKind::REFUSED, "the path is too long to name a journal beside the file");
        result = DIC_ERR_OPEN;
    } else if (file_info_path(target.journal, false, &info)) {
        FileInfo di;
        const int write_fd = file_reopen_rw(native, fd);
        if (file_info_fd(fd, &di)) {
            target.device = di.device;
            target.inode = di.inode;
        }
        result = recover(fd, write_fd, FOR_BUILD, f);
        if (write_fd >= 0) file_close(write_fd);
    }
    target = open_dictionary;
    return result;
}
