// A whole new dictionary file put in place of the old one (dic/journal.h).
#include <climits>
#include <cstdio>
#include <cstring>

#include "dic/dic.h"
#include "dic/journal.h"
#include "platform/file.h"

namespace {

int refuse(const char* format, const char* a) {
    char text[2 * PATH_MAX];
    snprintf(text, sizeof text, format, a);
    dic_set_error_reason(text);
    return -1;
}

// Writes the temporary file whole and flushes it; false on any failure.
bool fill(int fd, const uint8_t* bytes, size_t n, const FileInfo* old) {
    if (file_write(fd, bytes, n) != n) return false;
    if (old != nullptr && !file_set_mode_owner(fd, old->mode, old->uid, old->gid)) return false;
    return file_sync(fd);
}

}  // namespace

int dic_write_new_file(const char* path, const uint8_t* bytes, size_t n, const char* source) {
    dic_set_error_reason("");
    char native[PATH_MAX];
    if (strlen(path) >= sizeof native) return refuse("%s: the path is too long", path);
    file_native_path(native, sizeof native, path);
    // The file to replace: the final target of a link.
    char dest[PATH_MAX];
    FileInfo link;
    if (file_info_path(native, false, &link) && link.symlink) {
        if (!file_real_path(native, dest, sizeof dest)) return refuse("%s is a symbolic link to nothing", path);
    } else {
        strcpy(dest, native);
    }
    FileInfo old;
    const bool exists = file_info_path(dest, false, &old);
    if (exists && !old.regular) return refuse("%s is not a plain file", path);
    FileInfo src;
    if (exists && file_info_path(source, true, &src) && src.device == old.device && src.inode == old.inode) {
        return refuse("%s is the listing itself", path);
    }
    // Another program's open dictionary is not replaced under it; the lock
    // is held until the new file is in place.
    int held = -1;
    if (exists) {
        bool in_use = false;
        held = file_hold_exclusive(dest, &in_use);
        if (held < 0) return refuse(in_use ? "%s is in use by another program" : "cannot open %s", path);
    }
    // A new file gets the mode the process's mask allows; a replacement the
    // old file's, once it is written.
    char temp[PATH_MAX];
    const int fd = file_create_temp_beside(dest, temp, sizeof temp, exists ? 0600 : 0666);
    if (fd < 0) {
        if (held >= 0) file_close(held);
        return refuse("cannot create a file beside %s", path);
    }
    bool ok = fill(fd, bytes, n, exists ? &old : nullptr);
    file_close(fd);
    ok = ok && file_rename(temp, dest);
    if (!ok) {
        file_remove(temp);
        if (held >= 0) file_close(held);
        return refuse("cannot write %s", path);
    }
    // A journal of the old file has nothing to roll back in the new one.
    char journal[PATH_MAX];
    if (file_real_path(dest, journal, sizeof journal - sizeof "-journal")) {
        strcat(journal, "-journal");
        FileInfo j;
        if (file_info_path(journal, false, &j) && j.regular) file_remove(journal);
    }
    const bool synced = file_sync_dir_of(dest);
    if (held >= 0) file_close(held);
    if (!synced) return refuse("cannot write %s", path);
    return 0;
}
