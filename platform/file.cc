#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/charset.h"
#include "platform/sjis.h"

namespace {

struct ArmedFault {
    int countdown;  // 0: not armed
    FileFault how;
};

ArmedFault armed[FILE_CALL_KINDS];
int calls[FILE_CALL_KINDS];

// Counts the call; true when an armed fault of this kind fires now.
bool fault_fires(FileCall call, FileFault* how) {
    ++calls[call];
    ArmedFault& a = armed[call];
    if (a.countdown == 0 || --a.countdown != 0) return false;
    *how = a.how;
    return true;
}

using TransferFn = ssize_t (*)(int, void*, size_t);

ssize_t write_adapter(int fd, void* buf, size_t n) { return ::write(fd, buf, n); }

size_t transfer(FileCall call, TransferFn fn, int fd, void* buf, size_t n) {
    FileFault how;
    if (fault_fires(call, &how)) {
        if (how == FILE_FAULT_FAIL) return 0;
        n = n / 2;  // a short transfer: half of what was asked
    }
    size_t done = 0;
    while (done < n) {
        const ssize_t got = fn(fd, static_cast<char*>(buf) + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

}  // namespace

void file_native_path(char* out, size_t cap, const char* path) {
    const bool sjis = locale_charset() == CHARSET_SJIS;
    size_t i = 0;
    for (; path[i] != 0 && i + 1 < cap; ++i) {
        const auto b = static_cast<unsigned char>(path[i]);
        out[i] = b == '\\' ? '/' : path[i];
        // In a Shift-JIS locale a 0x5C after a lead byte is a trail byte.
        if (sjis && is_sjis_lead(b) && path[i + 1] != 0 &&
            i + 2 < cap) {
            ++i;
            out[i] = path[i];
        }
    }
    out[i] = 0;
}

namespace {

int open_locked(const char* path, int flags, int lock) {
    FileFault how;
    if (fault_fires(FILE_CALL_OPEN, &how)) return -1;
    char native[PATH_MAX];
    if (strlen(path) >= sizeof native) return -1;
    file_native_path(native, sizeof native, path);
    const int fd = ::open(native, flags | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    if (flock(fd, lock | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// A second copy of the program on the same file must not overwrite what the
// first one writes: a writer holds the file exclusively while it is open.
int file_open_rw(const char* path) { return open_locked(path, O_RDWR, LOCK_EX); }

int file_open_read(const char* path) { return open_locked(path, O_RDONLY, LOCK_SH); }

bool file_seek(int fd, int32_t offset) {
    FileFault how;
    if (fault_fires(FILE_CALL_SEEK, &how)) return false;
    return lseek(fd, offset, SEEK_SET) == offset;
}

size_t file_read(int fd, void* buf, size_t n) { return transfer(FILE_CALL_READ, ::read, fd, buf, n); }

size_t file_write(int fd, const void* buf, size_t n) {
    return transfer(FILE_CALL_WRITE, write_adapter, fd, const_cast<void*>(buf), n);
}

bool file_sync(int fd) {
    FileFault how;
    if (fault_fires(FILE_CALL_SYNC, &how)) return false;
    while (fdatasync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

void file_close(int fd) { ::close(fd); }

void file_fault_set(FileCall call, int nth, FileFault how) { armed[call] = ArmedFault{nth, how}; }

void file_fault_clear() {
    for (int k = 0; k < FILE_CALL_KINDS; ++k) {
        armed[k] = ArmedFault{0, FILE_FAULT_FAIL};
        calls[k] = 0;
    }
}

int file_call_count(FileCall call) { return calls[call]; }
