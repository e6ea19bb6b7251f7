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

// Why the destination could not be held, from file_hold_destination's result.
bool refuse_destination(Fault* fault, int result, int error, bool via_link, const char* native) {
    if (result == FILE_OPEN_NOT_REGULAR) return refuse(fault, FaultKind::REFUSED, "not a regular file");
    if (result == FILE_OPEN_IN_USE) {
        char text[128];
        file_lock_holder(native, text + snprintf(text, sizeof text, "in use by another program"),
                         sizeof text - strlen("in use by another program"));
        return refuse(fault, FaultKind::IN_USE, text);
    }
    if (via_link && error == ENOENT) return refuse(fault, FaultKind::REFUSED, "a symbolic link to nothing");
    if (via_link) return refuse(fault, FaultKind::SYSTEM, "cannot follow the symbolic link", error);
    return refuse(fault, FaultKind::SYSTEM, "cannot open", error);
}

}  // namespace

bool dic_write_new_file(const char* path, const uint8_t* bytes, size_t n, const char* source, Fault* fault) {
    char native[PATH_MAX];
    if (strlen(path) >= sizeof native) return refuse(fault, FaultKind::REFUSED, "the path is too long");
    file_native_path(native, sizeof native, path);
    // The file to replace is opened by the kernel, which follows a link
    // there (and refuses one planted in a shared folder), and locked; the
    // name replaced is the kernel's name of what it opened.
    char dest[PATH_MAX];
    strcpy(dest, native);
    FileInfo at_name;
    const bool exists = file_info_path(native, false, &at_name);
    int held = -1;
    FileInfo old;
    if (exists) {
        errno = 0;
        held = file_hold_destination(native, dest, sizeof dest);
        if (held < 0) return refuse_destination(fault, held, errno, at_name.symlink, native);
        if (!file_info_fd(held, &old)) {
            const int error = errno;
            file_close(held);
            return refuse(fault, FaultKind::SYSTEM, "cannot examine the file", error);
        }
        FileInfo src;
        const char* why = nullptr;
        int error = 0;
        if (file_info_path(source, true, &src) && src.device == old.device && src.inode == old.inode) {
            why = "the same file as the listing";
        } else if (!file_writable_by_user(held)) {
            // The permission a change in place (set) would need.
            why = "not writable by you";
            error = EACCES;
        }
        if (why != nullptr) {
            file_close(held);
            return refuse(fault, FaultKind::REFUSED, why, error);
        }
    }
    // Temporaries of builds that were cut short go first.
    file_remove_stale_beside(dest);
    // A new file gets the mode the process's mask allows; a replacement the
    // old file's, once it is written.  It has no name until it is whole,
    // where the file system allows, and it is locked from the start.
    FileBeside made;
    errno = 0;
    if (!file_create_beside(dest, exists ? 0600 : 0666, &made)) {
        const int error = errno;
        if (held >= 0) file_close(held);
        return refuse(fault, FaultKind::SYSTEM, "cannot create a file in its directory", error);
    }
    errno = 0;
    const bool filled = fill(made.fd, bytes, n, exists ? &old : nullptr);
    const int fill_error = errno;
    // The old file's journal is settled while the old file is still locked
    // and before the new file takes the name: after any crash from here on,
    // the name opens with no hand work.
    Fault settled;
    if (filled && held >= 0 && journal_settle(held, dest, &settled) != 0) {
        file_discard_beside(&made);
        file_close(held);
        if (fault != nullptr) *fault = settled;
        return false;
    }
    bool ok = filled;
    int error = fill_error;
    if (ok) {
        errno = 0;
        ok = file_put_in_place(&made, dest);
        error = errno;
    } else {
        file_discard_beside(&made);
    }
    if (!ok) {
        if (held >= 0) file_close(held);
        char text[512];
        snprintf(text, sizeof text, "cannot write: %s; %s", error != 0 ? strerror(error) : "short write",
                 exists ? "the file is unchanged" : "nothing was made");
        return fail(fault, FaultKind::SYSTEM, text);
    }
    // The new file is in place and still locked: the change is made.
    errno = 0;
    const bool synced = file_sync_dir_of(dest);
    error = errno;
    file_close_beside(&made);
    if (held >= 0) file_close(held);
    if (!synced) {
        char reason[512];
        snprintf(reason, sizeof reason, "%s%s", DIC_UNCONFIRMED_PREFIX, error != 0 ? strerror(error) : "no reason given");
        return fail(fault, FaultKind::UNCONFIRMED, reason);
    }
    return true;
}
