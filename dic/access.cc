// The open dictionary file and its block index.
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <string>

#include "dic/dic.h"
#include "dic/journal.h"
#include "platform/alloc.h"
#include "platform/file.h"

namespace {

DicHandle handle = {-1, 0, nullptr};

int32_t block_offset(int16_t block_no) {
    return DIC_HEADER_SIZE + static_cast<int32_t>(block_no) * DIC_BLOCK_SIZE;
}

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The index readings, NUL-terminated, back to back in one heap copy: each
// entry's index_reading points into it.  Null when no index is held.
KanaCode* index_readings = nullptr;

// Fills the index from the header's records.  0, DIC_ERR_NO_MEMORY, or
// DIC_ERR_DAMAGED when a record runs past the header or names a block number
// of 32768 or more.  The readings are copied into one buffer, taken when the
// first record has been read: they all lie in the header after the index's
// start, so they take fewer bytes than the rest of the header.
int parse_index(const uint8_t* header) {
    handle.index_count = read_u16(header + DIC_INDEX_COUNT_AT);
    handle.index = static_cast<IndexEntry*>(mem_alloc_zeroed(handle.index_count, sizeof(IndexEntry)));
    if (handle.index == nullptr) {
        handle.index_count = 0;
        return DIC_ERR_NO_MEMORY;
    }
    int pos = DIC_INDEX_AT;
    size_t used = 0;  // bytes of index_readings taken
    for (int i = 0; i < handle.index_count; ++i) {
        if (pos + 3 > DIC_HEADER_SIZE) return DIC_ERR_DAMAGED;
        const auto block_no = static_cast<int16_t>(read_u16(header + pos));
        if (block_no < 0) return DIC_ERR_DAMAGED;
        const uint8_t* reading = header + pos + 2;
        const auto* nul = static_cast<const uint8_t*>(memchr(reading, 0, DIC_HEADER_SIZE - (pos + 2)));
        if (nul == nullptr) return DIC_ERR_DAMAGED;
        const size_t len = static_cast<size_t>(nul - reading);
        if (index_readings == nullptr) {
            index_readings = static_cast<KanaCode*>(mem_alloc(DIC_HEADER_SIZE - DIC_INDEX_AT));
            if (index_readings == nullptr) return DIC_ERR_NO_MEMORY;
        }
        // Each record takes 2 bytes more of the header than of the copy: it fits.
        KanaCode* copy = index_readings + used;
        memcpy(copy, reading, len + 1);
        used += len + 1;
        handle.index[i].block_no = block_no;
        handle.index[i].index_reading = copy;
        pos += 2 + static_cast<int>(len) + 1;
    }
    return 0;
}

// Positions the file at a block; false (with DIC_ERR_SEEK) when it cannot
// be reached.  A negative number touches nothing.
bool seek_block(int16_t block_no) {
    if (handle.fd < 0 || block_no < 0 || !file_seek(handle.fd, block_offset(block_no))) {
        dic_error = DIC_ERR_SEEK;
        return false;
    }
    return true;
}

// Reads the header and fills the index: 0, or dic_load_index's code with
// the reason in *f.
int16_t load_index(Fault* f) {
    auto* header = static_cast<uint8_t*>(mem_alloc(DIC_HEADER_SIZE));
    if (header == nullptr) {
        fail(f, FaultKind::NO_MEMORY, "out of memory");
        return DIC_ERR_NO_MEMORY;
    }
    int16_t result = DIC_ERR_READ;
    errno = 0;
    if (file_read(handle.fd, header, DIC_HEADER_SIZE) == DIC_HEADER_SIZE) {
        result = static_cast<int16_t>(parse_index(header));
        if (result == DIC_ERR_DAMAGED) fail(f, FaultKind::DAMAGED, "the header's index is damaged");
        if (result == DIC_ERR_NO_MEMORY) fail(f, FaultKind::NO_MEMORY, "out of memory");
    } else {
        // Read short: the end of the file came first, or the read failed.
        fail(f, errno != 0 || file_stop_signal != 0 ? FaultKind::SYSTEM : FaultKind::DAMAGED,
             file_stop_signal != 0 ? "interrupted"
             : errno != 0          ? strerror(errno)
                                   : "shorter than a dictionary header");
    }
    mem_free(header);
    return result;
}

Fault open_failure(int result, const char* path) {
    Fault f;
    char native[PATH_MAX];
    char holder[96];
    switch (result) {
        case FILE_OPEN_NOT_REGULAR: fail(&f, FaultKind::REFUSED, "not a regular file"); break;
        case FILE_OPEN_IN_USE:
            file_native_path(native, sizeof native, path);
            file_lock_holder(native, holder, sizeof holder);
            fail(&f, FaultKind::IN_USE, std::string("in use by another program") + holder);
            break;
        default: fail(&f, FaultKind::SYSTEM, strerror(errno)); break;
    }
    return f;
}

DicHandle* open_with(int (*open_file)(const char*), const char* path, bool writable) {
    Fault f;
    if (handle.fd != -1) {
        fail(&f, FaultKind::REFUSED, "a dictionary is open already");
        dic_fail(DIC_ERR_ALREADY_OPEN, f);
        return nullptr;
    }
    handle.fd = open_file(path);
    if (handle.fd < 0) {
        f = open_failure(handle.fd, path);
        handle.fd = -1;
        dic_fail(DIC_ERR_OPEN, f);
        return nullptr;
    }
    // A change cut short is rolled back before anything is read.
    int16_t code = journal_attach(handle.fd, path, writable, &f);
    if (code == 0) code = load_index(&f);
    if (code != 0) {
        dic_close();
        dic_fail(code, f);
        return nullptr;
    }
    dic_error = 0;
    dic_clear_failure();
    return &handle;
}

}  // namespace

DicHandle* dic_open(const char* path) { return open_with(file_open_rw, path, true); }

DicHandle* dic_open_read_only(const char* path) { return open_with(file_open_read, path, false); }

const char* dic_open_note() { return journal_open_note(); }

int dic_load_index() {
    Fault f;
    const int16_t result = load_index(&f);
    if (result != 0) dic_set_error_reason(f.reason.c_str());
    return result;
}

void dic_close() {
    journal_detach();
    if (handle.fd >= 0) {
        file_close(handle.fd);
        handle.fd = -1;
    }
    if (handle.index != nullptr) {
        mem_free(handle.index);
        handle.index = nullptr;
        handle.index_count = 0;
    }
    mem_free(index_readings);
    index_readings = nullptr;
}

int dic_read_block(uint8_t* buf, int16_t block_no) {
    if (!seek_block(block_no)) return -1;
    if (file_read(handle.fd, buf, DIC_BLOCK_SIZE) != DIC_BLOCK_SIZE) {
        dic_error = DIC_ERR_READ;
        return -1;
    }
    return 0;
}

int dic_read_blocks(uint8_t* buf, int16_t first, int count) {
    if (count < 1 || first + count - 1 > INT16_MAX || !seek_block(first)) return -1;
    const size_t want = static_cast<size_t>(count) * DIC_BLOCK_SIZE;
    const size_t got = file_read(handle.fd, buf, want);
    if (got < DIC_BLOCK_SIZE) {
        dic_error = DIC_ERR_READ;
        return -1;
    }
    return static_cast<int>(got / DIC_BLOCK_SIZE);
}

int dic_write_block(const uint8_t* buf, int16_t block_no) {
    if (handle.fd < 0 || block_no < 0) {
        Fault f;
        fail(&f, FaultKind::REFUSED, "");
        return dic_fail(DIC_ERR_SEEK, f);
    }
    const DicChange change = {block_offset(block_no), DIC_BLOCK_SIZE, buf};
    return dic_write_changes(&change, 1);
}
