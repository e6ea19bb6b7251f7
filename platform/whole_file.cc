#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Whether fd may be read whole: a regular file within the limit, a pipe, a
// socket or a terminal (read as they come, up to the limit); false (EFBIG)
// for a larger file and for a device that never ends.
bool may_read_whole(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return true;  // the read says why
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > MAX_SOURCE_BYTES) {
        errno = EFBIG;
        return false;
    }
    if ((S_ISCHR(st.st_mode) && !isatty(fd)) || S_ISBLK(st.st_mode)) {
        errno = EFBIG;  // /dev/zero, /dev/urandom: no end to wait for
        return false;
    }
    return true;
}

// Reads fd to its end into *out, at most MAX_SOURCE_BYTES (EFBIG past them);
// closes it unless it is standard input.  errno tells why on false.
bool read_to_end(int fd, bool stdio, std::string* out) {
    out->clear();
    if (!may_read_whole(fd)) {
        const int saved = errno;
        if (!stdio) ::close(fd);
        errno = saved;
        return false;
    }
    ssize_t n = 0;
    // A regular file's bytes go straight into room made once for its size;
    // whatever it grew by meanwhile is read after them as from a pipe.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        out->resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < out->size() && (n = ::read(fd, out->data() + got, out->size() - got)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            got += static_cast<size_t>(n);
        }
        const int saved = errno;
        out->resize(got);
        if (got < static_cast<size_t>(st.st_size)) {  // ended early, or failed
            if (!stdio) ::close(fd);
            errno = saved;
            return n == 0;
        }
    }
    char buf[65536];
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (out->size() + static_cast<size_t>(n) > MAX_SOURCE_BYTES) {
            n = -1;  // a device that reads forever, or no text of ours
            errno = EFBIG;
            break;
        }
        out->append(buf, static_cast<size_t>(n));
    }
    const int saved = errno;
    if (!stdio) ::close(fd);
    errno = saved;
    return n == 0;
}

}  // namespace

bool read_whole_file(const char* path, std::string* out) {
    const bool stdio = strcmp(path, "-") == 0;
    const int fd = stdio ? 0 : ::open(path, O_RDONLY | O_CLOEXEC);
    return fd >= 0 && read_to_end(fd, stdio, out);
}

bool read_regular_file(const char* path, bool follow_link, std::string* out) {
    // Opened without blocking (a FIFO would wait for a writer), then judged
    // by what was opened, not by a name that may have changed since.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_link ? 0 : O_NOFOLLOW));
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return read_to_end(fd, false, out);
}

