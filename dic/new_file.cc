// A whole new dictionary file put in place of the old one (dic/journal.h).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "dic/journal.h"
#include "platform/file.h"

namespace {

// The reason, without the path (the caller names the file): the text, and
// the system's own reason when a call failed with one.
bool refuse(Fault* fault, FaultKind kind, const char* text, int error = 0) {
    char reason[512];
    snprintf(reason, sizeof reason, "%s%s%s", text, error != 0 ? ": " : "", error != 0 ? strerror(error) : "");
    return fail(fault, kind, reason);
}

// Writes the temporary file whole and flushes it; false on any failure.
bool fill(int fd, const uint8_t* bytes, size_t n, const FileInfo* old) {
    if (file_write(fd, bytes, n) != n) return false;
    if (old != nullptr && !file_set_mode_owner(fd, old->mode, old->uid, old->gid)) return false;
    return file_sync(fd);
}

}  // namespace

bool dic_write_new_file(const char* path, const uint8_t* bytes, size_t n, const char* source, Fault* fault) {
    char native[PATH_MAX];
    if (strlen(path) >= sizeof native) return refuse(fault, FaultKind::REFUSED, "the path is too long");
    file_native_path(native, sizeof native, path);
    // The file to replace: the final target of a link.
    char dest[PATH_MAX];
    FileInfo link;
    if (file_info_path(native, false, &link) && link.symlink) {
        errno = 0;
        if (!file_real_path(native, dest, sizeof dest)) {
            return errno == ENOENT ? refuse(fault, FaultKind::REFUSED, "a symbolic link to nothing")
                                   : refuse(fault, FaultKind::SYSTEM, "cannot follow the symbolic link", errno);
        }
    } else {
        strcpy(dest, native);
    }
    // Only a regular file is replaced: never a device node, a FIFO or a
    // directory, nor one a link leads to.
    FileInfo old;
    const bool exists = file_info_path(dest, false, &old);
    if (exists && !old.regular) return refuse(fault, FaultKind::REFUSED, "not a regular file");
    FileInfo src;
    if (exists && file_info_path(source, true, &src) && src.device == old.device && src.inode == old.inode) {
        return refuse(fault, FaultKind::REFUSED, "the same file as the listing");
    }
    // Another program's open dictionary is not replaced under it; the lock
    // is held until the new file is in place.
    int held = -1;
    if (exists) {
        bool in_use = false;
        errno = 0;
        held = file_hold_exclusive(dest, &in_use);
        if (held < 0) return in_use ? refuse(fault, FaultKind::IN_USE, "in use by another program")
                          : refuse(fault, FaultKind::SYSTEM, "cannot open", errno);
    }
    // A new file gets the mode the process's mask allows; a replacement the
    // old file's, once it is written.
    // It has no name until it is whole, where the file system allows: a
    // build cut short leaves nothing behind.
    FileBeside made;
    errno = 0;
    if (!file_create_beside(dest, exists ? 0600 : 0666, &made)) {
        const int error = errno;
        if (held >= 0) file_close(held);
        return refuse(fault, FaultKind::SYSTEM, "cannot create a file in its directory", error);
    }
    errno = 0;
    bool ok = fill(made.fd, bytes, n, exists ? &old : nullptr);
    int error = errno;
    if (ok) {
        errno = 0;
        ok = file_put_in_place(&made, dest);
        error = errno;
    } else {
        file_discard_beside(&made);
    }
    if (!ok) {
        if (held >= 0) file_close(held);
        return refuse(fault, FaultKind::SYSTEM, "cannot write", error);
    }
    // A journal of the old file has nothing to roll back in the new one.
    char journal[PATH_MAX];
    if (file_real_path(dest, journal, sizeof journal - sizeof "-journal")) {
        strcat(journal, "-journal");
        FileInfo j;
        if (file_info_path(journal, false, &j) && j.regular) file_remove(journal);
    }
    errno = 0;
    const bool synced = file_sync_dir_of(dest);
    error = errno;
    if (held >= 0) file_close(held);
    if (!synced) return refuse(fault, FaultKind::SYSTEM, "cannot write", error);
    return true;
}
