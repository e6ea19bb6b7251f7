// The platform/ room (qira_platform): the platform seam, the file calls
// with their fault seam (file.h), inputs read whole (whole_file.h), memory
// (alloc.h) and the one shape of a failure (fault.h).  It uses text/ only
// (a path's encoding).
//
// Unbuffered file calls of this platform, as the dictionary store uses them.
// A backslash in a path is the directory separator, as on DOS.
//
// Every call that opens, creates, removes, moves or flushes can be made to
// fail, come up short or cut the process for tests: file_fault_set arms the
// n-th call (counted from 1 after the arming) of one kind.
#pragma once

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>

// Opens fds 0, 1 and 2 on /dev/null where they are closed, so that no file
// the program opens later is taken for standard input or output.  The first
// call of a program, before anything opens a file.  output_fails: a closed
// standard output is opened for reading only, so that writing to it fails
// (a filter's output must not vanish with success) where it would go nowhere.
void file_guard_standard_fds(bool output_fails = false);

// Only regular files open: the open never waits (not on a FIFO, nor on a
// device), and the file's type is checked before the lock is taken.
// Failures: -1 with the system's reason in errno, or one of these.
enum : int {
    FILE_OPEN_NOT_REGULAR = -2,  // a directory, FIFO, device or socket
    FILE_OPEN_IN_USE = -3,       // another process holds the lock
};
// Opens read-write without creating, and takes an exclusive advisory lock.
int file_open_rw(const char* path);
// Opens for reading only, with a shared lock (readers together, never beside
// a writer).
int file_open_read(const char* path);
bool file_seek(int fd, int32_t offset);
// Reads or writes up to n bytes, resuming after interruptions and partial
// transfers; returns the count transferred (less than n at end of file or on
// an error).  A read gives up once file_stop_signal is set.
size_t file_read(int fd, void* buf, size_t n);
size_t file_write(int fd, const void* buf, size_t n);
// Reads up to n bytes at offset without the file position, so that several
// threads may read one file at once, resuming after interruptions; the
// count read.  Not a call the fault seam counts (the readers of a whole
// dictionary on the kept threads).
size_t file_read_at(int fd, void* buf, size_t n, long offset);
// Flushes written data to the device.
bool file_sync(int fd);
void file_close(int fd);

// The calls below take this platform's own paths (no backslash conversion).

// Creates a new file for writing, exclusively (counted as CREATE, as is
// file_create_beside): -1 when anything (a file, a symbolic link, a
// dangling one) is at the path already.  mode as for open.
int file_create_exclusive(const char* native, int mode);
// Opens an existing regular file for reading without following a symbolic
// link at the path and without locking; -1 otherwise.
int file_open_plain_read(const char* native);
// Opens for reading and writing, without a lock of its own (the caller holds
// one on fd), and only when the path still names the file open on fd; -1
// otherwise.
int file_reopen_rw(const char* native, int fd);
// A new file, written whole and then put in the place of native in one step.
// Where the file system can make a file without a name (Linux's O_TMPFILE)
// it has none until it is put in place, so a process cut short before that
// leaves nothing behind; elsewhere it is made exclusively under a fresh
// name in the directory of native ("DIR/.NAME.XXXXXX").  Counted as CREATE.
// From its creation until it is closed the file holds the exclusive lock a
// writer of a dictionary takes, so that no writer opens it by its new name
// while it is being put in place, and a later build can tell a temporary
// left by a process that was cut (unlocked) from one still being made.
struct FileBeside {
    int fd;
    bool named;           // has the name temp already
    char temp[PATH_MAX];  // its name, once it has one
};
// False (errno) when none can be made.
bool file_create_beside(const char* native, int mode, FileBeside* f);
// Moves the written file over native, or to native when nothing is there
// (counted as RENAME); it stays open and locked until file_close_beside.
// False (errno) with nothing of it left.
bool file_put_in_place(FileBeside* f, const char* native);
// Closes the file put in place, which releases its lock.
void file_close_beside(FileBeside* f);
// Closes the file and removes what there is of it.
void file_discard_beside(FileBeside* f);
// Removes the temporaries "DIR/.NAME.XXXXXX" beside native that builds cut
// short left behind: only a regular file of exactly that pattern, owned by
// the running user and locked by no one.
void file_remove_stale_beside(const char* native);
// Opens the existing file at native for a build to replace, resolving the
// path in the kernel only (a symbolic link is followed there, so the
// system's rules on links in shared folders apply), and takes the exclusive
// lock a writer of the dictionary takes.  The kernel's name of the opened
// file goes to real.  The descriptor, or -1 (errno), FILE_OPEN_NOT_REGULAR
// or FILE_OPEN_IN_USE.  Counted as OPEN.
int file_hold_destination(const char* native, char* real, size_t cap);
// Whether the running user may write to the file open on fd (as an open
// for writing would check).
bool file_writable_by_user(int fd);
// Removes the name.
bool file_remove(const char* native);
// Gives the file at from the name to instead, only when nothing is at to
// (EEXIST otherwise); neither a symbolic link at from nor one at to is
// followed.  Counted as RENAME.
bool file_move_aside(const char* from, const char* to);
// The user the process acts as (its effective user id).
uint32_t file_user_id();
// Who holds a lock on the file at native, where the system tells it
// (/proc/locks): another process's id and its name (printable ASCII, other
// bytes as '?'), in the form " (NAME, process PID)"; empty when the system
// does not say, or only this process holds it.
void file_lock_holder(const char* native, char* out, size_t cap);
// Gives fd's file these permission bits, and this owner when the process
// may (false only when the mode cannot be set).
bool file_set_mode_owner(int fd, uint32_t mode, uint32_t uid, uint32_t gid);
// Opens an existing file (no link followed) and takes the exclusive lock a
// writer of the dictionary takes; -1 when it cannot be opened, with *in_use
// set when another process holds the lock.
int file_hold_exclusive(const char* native, bool* in_use);
// Flushes the directory that holds the name (its entries: created, removed
// names) to the device.
bool file_sync_dir_of(const char* native);
// Converts the advisory lock held on fd (exclusive or shared), without
// waiting; false when another process stands in the way.
bool file_relock(int fd, bool exclusive);

struct FileInfo {
    uint64_t device;
    uint64_t inode;
    int64_t size;
    uint32_t mode;   // permission bits
    uint32_t links;  // names the file has; 0 once removed
    uint32_t uid;
    uint32_t gid;
    bool regular;
    bool symlink;    // only from file_info_path with follow false
};
bool file_info_fd(int fd, FileInfo* out);
// The file a path names; follow false looks at a symbolic link itself.
bool file_info_path(const char* native, bool follow, FileInfo* out);
// True when fd is still the file the path names: same device and inode, and
// still linked.
bool file_is_at_path(int fd, const char* native);
// The absolute path with every symbolic link resolved; false when it cannot
// be resolved or does not fit.
bool file_real_path(const char* native, char* out, size_t cap);

// Set (to its number) by the handler of a signal that is to end the program:
// a read in progress stops resuming after the interruption.
extern volatile sig_atomic_t file_stop_signal;

// Converts a DOS-style path (backslashes) to this platform's form.
void file_native_path(char* out, size_t cap, const char* path);

// OPEN counts every open of an existing file, CREATE file_create_exclusive,
// REMOVE file_remove, RENAME file_put_in_place, SYNC file_sync and
// file_sync_dir_of.
enum FileCall {
    FILE_CALL_OPEN,
    FILE_CALL_SEEK,
    FILE_CALL_READ,
    FILE_CALL_WRITE,
    FILE_CALL_SYNC,
    FILE_CALL_CREATE,
    FILE_CALL_REMOVE,
    FILE_CALL_RENAME,
    FILE_CALL_KINDS
};
// FAIL: the call fails and does nothing.  SHORT: a read or write moves half
// of what was asked (other calls fail).  KILL: the process is cut there with
// SIGKILL, after half of a write or read and before any other call.  STOP:
// the call is made, and then the process stops itself (SIGSTOP), so that a
// test can act at that point and then continue or kill it; only the calls
// that put a file in place, remove a name or flush a directory stop.
enum FileFault { FILE_FAULT_FAIL, FILE_FAULT_SHORT, FILE_FAULT_KILL, FILE_FAULT_STOP };

void file_fault_set(FileCall call, int nth, FileFault how);
void file_fault_clear();
// Calls of each kind made since the last file_fault_clear (for tests).
int file_call_count(FileCall call);
