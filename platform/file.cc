#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/charset.h"
#include "platform/sjis.h"

volatile sig_atomic_t file_stop_signal = 0;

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
        if (how == FILE_FAULT_FAIL) {
            errno = EIO;
            return 0;
        }
        n = n / 2;  // a short transfer: half of what was asked
    }
    // A write resumes until it is whole; a read stops for a signal that
    // ends the program (a slow device must not hold it).
    const bool may_stop = call == FILE_CALL_READ;
    size_t done = 0;
    while (done < n && !(may_stop && file_stop_signal != 0)) {
        const ssize_t got = fn(fd, static_cast<char*>(buf) + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

}  // namespace

void file_guard_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) ::close(opened);
    }
}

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
    if (fault_fires(FILE_CALL_OPEN, &how)) {
        errno = EIO;
        return -1;
    }
    char native[PATH_MAX];
    if (strlen(path) >= sizeof native) {
        errno = ENAMETOOLONG;
        return -1;
    }
    file_native_path(native, sizeof native, path);
    // Non-blocking, so that a FIFO or a device cannot hold the open.
    const int fd = ::open(native, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == EISDIR ? FILE_OPEN_NOT_REGULAR : -1;
    struct stat st;
    int failure = 0;
    if (fstat(fd, &st) != 0) failure = -1;
    else if (!S_ISREG(st.st_mode)) failure = FILE_OPEN_NOT_REGULAR;
    else if (flock(fd, lock | LOCK_NB) != 0) failure = errno == EWOULDBLOCK ? FILE_OPEN_IN_USE : -1;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) failure = -1;
    if (failure != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return failure;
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
