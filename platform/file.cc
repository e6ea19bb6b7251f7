#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "text/charset.h"
#include "text/sjis.h"

volatile sig_atomic_t file_stop_signal = 0;

namespace {

struct ArmedFault {
    int countdown;  // 0: not armed
    FileFault how;
};

ArmedFault armed[FILE_CALL_KINDS];
int calls[FILE_CALL_KINDS];
bool stop_pending = false;  // a STOP fault fired: stop once the call is made

void cut_process() {
    raise(SIGKILL);
    _exit(137);  // not reached
}

// Counts the call; true when an armed fault of this kind fires now.  A KILL
// fault cuts the process here, except for reads and writes, which first move
// half of what was asked (their caller cuts it then).
bool fault_fires(FileCall call, FileFault* how) {
    ++calls[call];
    ArmedFault& a = armed[call];
    if (a.countdown == 0 || --a.countdown != 0) return false;
    *how = a.how;
    if (a.how == FILE_FAULT_KILL && call != FILE_CALL_READ && call != FILE_CALL_WRITE) cut_process();
    return true;
}

// A call that fails on any armed fault, with errno as a real failure leaves it.
// A STOP fault lets the call go on (stopped_if_armed stops after it).
bool fault_fails(FileCall call) {
    FileFault how;
    if (!fault_fires(call, &how)) return false;
    if (how == FILE_FAULT_STOP) {
        stop_pending = true;
        return false;
    }
    errno = EIO;
    return true;
}

// After a call that may stop: the process stops here when its STOP fault
// fired; passes the call's result through, errno kept.
bool stopped_if_armed(bool result) {
    if (stop_pending) {
        stop_pending = false;
        const int saved = errno;
        raise(SIGSTOP);
        errno = saved;
    }
    return result;
}

using TransferFn = ssize_t (*)(int, void*, size_t);

ssize_t write_adapter(int fd, void* buf, size_t n) { return ::write(fd, buf, n); }

size_t transfer(FileCall call, TransferFn fn, int fd, void* buf, size_t n) {
    FileFault how = FILE_FAULT_FAIL;
    const bool fires = fault_fires(call, &how);
    if (fires) {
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
        if (got <= 0) break;  // a write past the file-size limit ends here (SIGXFSZ ignored)
        done += static_cast<size_t>(got);
    }
    if (fires && how == FILE_FAULT_KILL) cut_process();
    return done;
}

}  // namespace

void file_guard_standard_fds(bool output_fails) {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one.
        const int opened = ::open("/dev/null", fd == 0 || (fd == 1 && output_fails) ? O_RDONLY : O_WRONLY);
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

// Closes fd, keeping the errno of the failure that made the caller give it up.
int close_keeping_errno(int fd, int result) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return result;
}

// Opens native without blocking (a FIFO or a device cannot hold the open)
// and judges what was opened: a regular file, locked with lock without
// waiting.  The descriptor, still non-blocking; or -1 with errno,
// FILE_OPEN_NOT_REGULAR or FILE_OPEN_IN_USE, with nothing left open.
int open_regular_locked(const char* native, int flags, int lock) {
    const int fd = ::open(native, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == EISDIR ? FILE_OPEN_NOT_REGULAR : -1;
    struct stat st;
    int failure = 0;
    if (fstat(fd, &st) != 0) failure = -1;
    else if (!S_ISREG(st.st_mode)) failure = FILE_OPEN_NOT_REGULAR;
    else if (flock(fd, lock | LOCK_NB) != 0) failure = errno == EWOULDBLOCK ? FILE_OPEN_IN_USE : -1;
    return failure == 0 ? fd : close_keeping_errno(fd, failure);
}

int open_locked(const char* path, int flags, int lock) {
    if (fault_fails(FILE_CALL_OPEN)) {
        errno = EIO;
        return -1;
    }
    char native[PATH_MAX];
    if (strlen(path) >= sizeof native) {
        errno = ENAMETOOLONG;
        return -1;
    }
    file_native_path(native, sizeof native, path);
    const int fd = open_regular_locked(native, flags, lock);
    if (fd < 0) return fd;
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return close_keeping_errno(fd, -1);
    return fd;
}

}  // namespace

// A second copy of the program on the same file must not overwrite what the
// first one writes: a writer holds the file exclusively while it is open.
int file_open_rw(const char* path) { return open_locked(path, O_RDWR, LOCK_EX); }

int file_open_read(const char* path) { return open_locked(path, O_RDONLY, LOCK_SH); }

bool file_seek(int fd, int32_t offset) {
    if (fault_fails(FILE_CALL_SEEK)) return false;
    return lseek(fd, offset, SEEK_SET) == offset;
}

size_t file_read(int fd, void* buf, size_t n) { return transfer(FILE_CALL_READ, ::read, fd, buf, n); }

size_t file_write(int fd, const void* buf, size_t n) {
    return transfer(FILE_CALL_WRITE, write_adapter, fd, const_cast<void*>(buf), n);
}

size_t file_read_at(int fd, void* buf, size_t n, long offset) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fd, static_cast<char*>(buf) + got, n - got, static_cast<off_t>(offset + static_cast<long>(got)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

namespace {

bool sync_fd(int fd) {
    while (fdatasync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

void fill_info(const struct stat& st, FileInfo* out) {
    out->device = st.st_dev;
    out->inode = st.st_ino;
    out->size = st.st_size;
    out->mode = st.st_mode & 07777;
    out->links = static_cast<uint32_t>(st.st_nlink);
    out->uid = st.st_uid;
    out->gid = st.st_gid;
    out->regular = S_ISREG(st.st_mode);
    out->symlink = S_ISLNK(st.st_mode);
}

}  // namespace

bool file_sync(int fd) {
    if (fault_fails(FILE_CALL_SYNC)) return false;
    return stopped_if_armed(sync_fd(fd));
}

void file_close(int fd) { ::close(fd); }

int file_create_exclusive(const char* native, int mode) {
    if (fault_fails(FILE_CALL_CREATE)) return -1;
    return ::open(native, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  static_cast<mode_t>(mode));
}

int file_open_plain_read(const char* native) {
    if (fault_fails(FILE_CALL_OPEN)) return -1;
    const int fd = ::open(native, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int file_reopen_rw(const char* native, int fd) {
    if (fault_fails(FILE_CALL_OPEN)) return -1;
    const int rw = ::open(native, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (rw < 0) return -1;
    FileInfo a;
    FileInfo b;
    if (!file_info_fd(fd, &a) || !file_info_fd(rw, &b) || a.device != b.device || a.inode != b.inode) {
        ::close(rw);
        return -1;
    }
    return rw;
}

namespace {

// Tries make(name) on fresh names "DIR/.NAME.XXXXXX" beside native until one
// is free; make returns the descriptor or 0, or -1 with errno.  The name
// goes to out.
template <typename Make>
int on_fresh_name_beside(const char* native, char* out, size_t cap, Make make) {
    const char* slash = strrchr(native, '/');
    const size_t dir_len = slash == nullptr ? 0 : static_cast<size_t>(slash - native) + 1;
    const char* base = native + dir_len;
    static const char ALNUM[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t seed = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^
                    static_cast<uint64_t>(ts.tv_sec);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[7];
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            suffix[i] = ALNUM[(seed >> 33) % (sizeof ALNUM - 1)];
        }
        suffix[6] = 0;
        const int len = snprintf(out, cap, "%.*s.%s.%s", static_cast<int>(dir_len), native, base, suffix);
        if (len < 0 || static_cast<size_t>(len) >= cap) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int got = make(out);
        if (got >= 0 || errno != EEXIST) return got;
    }
    return -1;
}

int create_named_beside(const char* native, char* out, size_t cap, int mode) {
    return on_fresh_name_beside(native, out, cap, [mode](const char* name) {
        return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
    });
}

// Gives the unnamed file open on fd the name to.
int link_unnamed(int fd, const char* to) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == EEXIST) return -1;
    return linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH);  // without /proc: where the process may
}

}  // namespace

bool file_create_beside(const char* native, int mode, FileBeside* f) {
    f->fd = -1;
    f->named = false;
    f->temp[0] = 0;
    if (fault_fails(FILE_CALL_CREATE)) return false;
#if defined(O_TMPFILE)
    // Without a name, where the file system makes such files and the file
    // can be named afterwards.
    const char* slash = strrchr(native, '/');
    char dir[PATH_MAX] = ".";
    if (slash != nullptr) snprintf(dir, sizeof dir, "%.*s", slash == native ? 1 : static_cast<int>(slash - native), native);
    if (access("/proc/self/fd", X_OK) == 0) {
        f->fd = ::open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
        if (f->fd >= 0) {
            if (flock(f->fd, LOCK_EX | LOCK_NB) == 0) return true;
            file_discard_beside(f);
            return false;
        }
    }
#endif
    f->fd = create_named_beside(native, f->temp, sizeof f->temp, mode);
    f->named = f->fd >= 0;
    // Nothing else knows the fresh name yet: the lock is free.
    if (f->named && flock(f->fd, LOCK_EX | LOCK_NB) != 0) {
        file_discard_beside(f);
        return false;
    }
    return f->named;
}

namespace {

// Discards the file, keeping errno; false.
bool discarded(FileBeside* f) {
    const int error = errno;
    file_discard_beside(f);
    errno = error;
    return false;
}

}  // namespace

bool file_put_in_place(FileBeside* f, const char* native) {
    if (fault_fails(FILE_CALL_RENAME)) return discarded(f);
    if (!f->named) {
        // Straight to native when nothing is there; otherwise a name beside
        // it first, moved over it below.
        if (link_unnamed(f->fd, native) == 0) return stopped_if_armed(true);
        if (errno == EEXIST) {
            const int fd = f->fd;
            f->named = on_fresh_name_beside(native, f->temp, sizeof f->temp, [fd](const char* name) { return link_unnamed(fd, name); }) == 0;
        }
        if (!f->named) return discarded(f);
    }
    if (rename(f->temp, native) == 0) {
        f->named = false;  // the name is native's now
        return stopped_if_armed(true);
    }
    return discarded(f);
}

void file_close_beside(FileBeside* f) {
    if (f->fd >= 0) ::close(f->fd);
    f->fd = -1;
}

namespace {

// Whether name is ".BASE.XXXXXX", six letters or digits, as
// on_fresh_name_beside makes them for base.
bool is_temporary_of(const char* name, const char* base) {
    const size_t len = strlen(base);
    if (name[0] != '.' || strncmp(name + 1, base, len) != 0 || name[1 + len] != '.') return false;
    const char* tail = name + len + 2;
    for (int i = 0; i < 6; ++i) {
        const char c = tail[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return tail[6] == 0;
}

}  // namespace

void file_remove_stale_beside(const char* native) {
    const char* slash = strrchr(native, '/');
    char dir[PATH_MAX] = ".";
    if (slash != nullptr) snprintf(dir, sizeof dir, "%.*s", slash == native ? 1 : static_cast<int>(slash - native), native);
    const char* base = slash == nullptr ? native : slash + 1;
    const int dfd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    DIR* d = fdopendir(dfd);
    if (d == nullptr) {
        ::close(dfd);
        return;
    }
    while (const struct dirent* e = readdir(d)) {
        if (!is_temporary_of(e->d_name, base)) continue;
        const int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st;
        // Unlocked: the build that made it is gone.  Still the same file at
        // the name when it is removed (the lock is held meanwhile).
        struct stat named;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == st.st_ino &&
            named.st_dev == st.st_dev) {
            unlinkat(dfd, e->d_name, 0);
        }
        ::close(fd);
    }
    closedir(d);
}

int file_hold_destination(const char* native, char* real, size_t cap) {
    if (fault_fails(FILE_CALL_OPEN)) return -1;
    const int fd = open_regular_locked(native, O_RDONLY, LOCK_EX);
    if (fd < 0) return fd;
    // The kernel's own name of what it opened.
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(self, real, cap);
    if (n > 0 && static_cast<size_t>(n) < cap && real[0] == '/') {
        real[n] = 0;
    } else if (strlen(native) < cap) {
        strcpy(real, native);  // no /proc: the name it was opened by
    } else {
        errno = ENAMETOOLONG;
        return close_keeping_errno(fd, -1);
    }
    return fd;
}

bool file_writable_by_user(int fd) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (faccessat(AT_FDCWD, self, W_OK, AT_EACCESS) == 0) return true;
    if (errno != ENOENT) return false;
    // Without /proc: whether an open for writing would be allowed.
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (geteuid() == 0) return true;
    if (st.st_uid == geteuid()) return (st.st_mode & S_IWUSR) != 0;
    if (st.st_gid == getegid()) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

void file_discard_beside(FileBeside* f) {
    if (f->fd >= 0) ::close(f->fd);
    f->fd = -1;
    if (f->named) unlink(f->temp);
    f->named = false;
}

bool file_set_mode_owner(int fd, uint32_t mode, uint32_t uid, uint32_t gid) {
    (void)!fchown(fd, uid, gid);  // only a privileged process may give a file away
    return fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

int file_hold_exclusive(const char* native, bool* in_use) {
    *in_use = false;
    if (fault_fails(FILE_CALL_OPEN)) return -1;
    const int fd = ::open(native, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *in_use = errno == EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    return fd;
}

bool file_remove(const char* native) {
    if (fault_fails(FILE_CALL_REMOVE)) return false;
    return stopped_if_armed(unlink(native) == 0);
}

bool file_move_aside(const char* from, const char* to) {
    if (fault_fails(FILE_CALL_RENAME)) return false;
#if defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // Where the file system cannot rename without replacing: a second name,
    // then the first one removed.
    if (link(from, to) != 0) return false;
    return unlink(from) == 0;
}

uint32_t file_user_id() { return static_cast<uint32_t>(geteuid()); }

void file_lock_holder(const char* native, char* out, size_t cap) {
    if (cap > 0) out[0] = 0;
    struct stat st;
    if (cap == 0 || stat(native, &st) != 0) return;
    FILE* locks = fopen("/proc/locks", "re");
    if (locks == nullptr) return;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:02:131 0 EOF"; a waiter's line
    // has "->" after its number.
    char line[256];
    long holder = 0;
    while (holder == 0 && fgets(line, sizeof line, locks) != nullptr) {
        char kind[16], mode[16], access[16];
        long pid = 0;
        unsigned major_no = 0, minor_no = 0;
        unsigned long inode = 0;
        if (strstr(line, "->") != nullptr) continue;
        if (sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &pid, &major_no, &minor_no, &inode) != 7) {
            continue;
        }
        if (pid > 0 && pid != getpid() && inode == st.st_ino && major_no == major(st.st_dev) &&
            minor_no == minor(st.st_dev)) {
            holder = pid;
        }
    }
    fclose(locks);
    if (holder == 0) return;
    char name[17] = "";
    char comm[64];
    snprintf(comm, sizeof comm, "/proc/%ld/comm", holder);
    if (FILE* f = fopen(comm, "re")) {
        const size_t n = fread(name, 1, sizeof name - 1, f);
        fclose(f);
        name[n] = 0;
        for (size_t i = 0; i < n; ++i) {
            if (name[i] == '\n' && i + 1 == n) name[i] = 0;
            else if (name[i] < 0x20 || name[i] > 0x7E) name[i] = '?';
        }
    }
    if (name[0] != 0) {
        snprintf(out, cap, " (%s, process %ld)", name, holder);
    } else {
        snprintf(out, cap, " (process %ld)", holder);
    }
}

bool file_sync_dir_of(const char* native) {
    if (fault_fails(FILE_CALL_SYNC)) return false;
    char dir[PATH_MAX];
    const char* slash = strrchr(native, '/');
    if (slash == nullptr) {
        strcpy(dir, ".");
    } else {
        const size_t len = slash == native ? 1 : static_cast<size_t>(slash - native);
        if (len >= sizeof dir) return false;
        memcpy(dir, native, len);
        dir[len] = 0;
    }
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = sync_fd(fd);
    ::close(fd);
    return stopped_if_armed(ok);
}

bool file_relock(int fd, bool exclusive) { return flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0; }

bool file_info_fd(int fd, FileInfo* out) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    fill_info(st, out);
    return true;
}

bool file_info_path(const char* native, bool follow, FileInfo* out) {
    struct stat st;
    if ((follow ? stat(native, &st) : lstat(native, &st)) != 0) return false;
    fill_info(st, out);
    return true;
}

bool file_is_at_path(int fd, const char* native) {
    FileInfo open_file;
    FileInfo named;
    return file_info_fd(fd, &open_file) && open_file.links > 0 && file_info_path(native, true, &named) &&
           named.device == open_file.device && named.inode == open_file.inode;
}

bool file_real_path(const char* native, char* out, size_t cap) {
    char* real = realpath(native, nullptr);
    if (real == nullptr) return false;
    const bool fits = strlen(real) < cap;
    if (fits) strcpy(out, real);
    free(real);
    return fits;
}

void file_fault_set(FileCall call, int nth, FileFault how) { armed[call] = ArmedFault{nth, how}; }

void file_fault_clear() {
    stop_pending = false;
    for (int k = 0; k < FILE_CALL_KINDS; ++k) {
        armed[k] = ArmedFault{0, FILE_FAULT_FAIL};
        calls[k] = 0;
    }
}

int file_call_count(FileCall call) { return calls[call]; }
