// Unbuffered file calls of this platform, as the dictionary store uses them.
// A backslash in a path is the directory separator, as on DOS.
//
// Every call can be made to fail or come up short for tests: file_fault_set
// arms the n-th call (counted from 1 after the arming) of one kind.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

// Opens fds 0, 1 and 2 on /dev/null where they are closed, so that no file
// the program opens later is taken for standard input or output.  The first
// call of a program, before anything opens a file.
void file_guard_standard_fds();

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
// Flushes written data to the device.
bool file_sync(int fd);
void file_close(int fd);

// Set (to its number) by the handler of a signal that is to end the program:
// a read in progress stops resuming after the interruption.
extern volatile sig_atomic_t file_stop_signal;

// Converts a DOS-style path (backslashes) to this platform's form.
void file_native_path(char* out, size_t cap, const char* path);

enum FileCall { FILE_CALL_OPEN, FILE_CALL_SEEK, FILE_CALL_READ, FILE_CALL_WRITE, FILE_CALL_SYNC, FILE_CALL_KINDS };
enum FileFault { FILE_FAULT_FAIL, FILE_FAULT_SHORT };

void file_fault_set(FileCall call, int nth, FileFault how);
void file_fault_clear();
// Calls of each kind made since the last file_fault_clear (for tests).
int file_call_count(FileCall call);
