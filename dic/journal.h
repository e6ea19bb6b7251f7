// The rollback journal: every change of a dictionary file goes through it, so
// that after a crash at any point the file holds all its old bytes or all its
// new bytes.
//
// The journal of a dictionary is the file of the dictionary's name (every
// symbolic link resolved) followed by "-journal", in the same directory:
// /srv/QIRA.DIC has /srv/QIRA.DIC-journal.  It exists only while a change is
// being made, or after a change was cut short.
//
// Journal format, integers little-endian:
//
//   offset  size  field
//   0       8     magic "QIRAJRNL"
//   8       4     format version: 2 (what a change writes), or 1
//   12      4     the dictionary file's size in bytes
//   16      4     N, the number of ranges
//   20      4     the journal's length in bytes, this header to the checksum
//   24      ...   N ranges, in ascending offset order, none overlapping:
//                   +0   4   offset of the range in the dictionary file
//                   +4   4   its length L, at least 1
//                   +8   32  SHA-256 of the range's old bytes
//                   +40  32  SHA-256 of its new bytes
//                   +72  L   the old bytes
//                   +72+L L  the new bytes
//   end-48  8     version 2 only: the device of the dictionary file
//   end-40  8     version 2 only: its inode
//   end-32  32    SHA-256 of every byte before it (the journal's checksum)
//
// A change, in this order: the journal is created exclusively and written
// whole; the journal and its directory are flushed; the ranges are written
// into the dictionary and it is flushed; the journal is removed (the commit
// point) and the directory flushed.  A failure before the commit point
// rolls the change back ("unchanged"); after it the change stands, and a
// failure of the last flush says so (DIC_UNCONFIRMED_PREFIX).
//
// Recovery, at every open of the dictionary (before its header is read):
//   - no journal: nothing to do;
//   - a journal that is not this dictionary's to use (not a plain file, more
//     than one name, owned by neither the dictionary's owner nor the running
//     user): the open is refused with the journal's path and the reason, and
//     nothing is touched;
//   - an empty journal (cut short before its first byte): removed;
//   - a journal that is incomplete or fails its checksum (the dictionary was
//     not touched yet): set aside as "<journal>.damaged" and named in the
//     open's note (dic_open_note), never deleted;
//   - a whole version-2 journal that names another file's device and inode
//     (the file this name held before a build, or a copied folder's
//     original): set aside as "<journal>.stale", named in the note;
//   - a whole journal whose recorded size is the file's size, and each of
//     whose ranges holds in every byte its old byte or its new byte (old,
//     new, or torn between them by a write cut short): the old bytes go
//     back, the file is flushed, the journal removed;
//   - anything else (another size, a byte neither old nor new): the open is
//     refused with the reason, and nothing is touched.
// An open for reading only rolls back when it can write the file, and is
// refused otherwise.  An open for writing is also refused when no journal
// can be created beside the dictionary, and for a file of more than one
// name (hard links): its journal would be found through one name only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fault.h"

// One range of a change to the open dictionary file.
struct DicChange {
    int32_t offset;        // file offset of the first byte
    int32_t length;        // bytes to write there (inside the file's size)
    const uint8_t* bytes;  // the new bytes
};

// Writes every range as one change through the rollback journal: after a
// crash at any point the file holds all old bytes or all new bytes.  The
// file does not grow.  0 done; -1 failed (dic_error tells why, e.g.
// DIC_ERR_WRITE; dic_error_reason may say more, and *fault when given holds
// the same reason with its kind), the file then still old (or rolled back at
// next open).  Only a failure to flush the directory after the journal was
// removed leaves the new bytes in place (kind UNCONFIRMED); a crash then may
// still find the journal, and roll the change back.
//
// Nothing is written when the open file is no longer the file its path
// names (replaced or removed since the open), when the dictionary was opened
// for reading only (DIC_ERR_WRITE), or when a range is negative, past the
// end of the file or overlaps another (DIC_ERR_SEEK).  Ranges of length 0
// are ignored.
int dic_write_changes(const DicChange* changes, int count, Fault* fault = nullptr);

// The commit point of a change is the journal's removal.  A failure after it
// (the flush of the directory) leaves the change in the file: its fault is
// UNCONFIRMED, its reason this text and the system's reason.
constexpr const char* DIC_UNCONFIRMED_PREFIX = "written, but the system could not confirm it on disk: ";

// The journal's name for a dictionary path (DOS or native form); false when
// it does not fit.
bool dic_journal_path(const char* path, char* out, size_t cap);

// Called by the dictionary access on the file it has just opened and locked
// (exclusively when writable, shared otherwise): recovers the journal, and
// for a writable open makes sure one can be created.  0, or the open's
// failure code (DIC_ERR_OPEN, DIC_ERR_NO_MEMORY) with the reason in *fault.
int16_t journal_attach(int fd, const char* path, bool writable, Fault* fault);
// Forgets the file (dic_close).
void journal_detach();
// Settles the journal of the file open and locked exclusively on fd, whose
// name is native, before a build replaces it: a whole journal is rolled
// back (or found untouched) and removed, one that was never whole is
// removed (nothing was written from it, and the file goes), a stale one is
// set aside; one that is not this file's to use refuses, kept.  0, or the
// open's failure code with the reason in *fault.  The open dictionary, if
// any, is not disturbed.
int16_t journal_settle(int fd, const char* native, Fault* fault);
// What the last attach did that a user should hear of, though the open went
// on: a journal set aside, and where it was kept.  Empty when nothing.
const char* journal_open_note();

// Puts a whole new dictionary file at path (a build), so that path names the
// old file or the new one after any crash and nothing else is left behind:
// the bytes go to a file made in the directory of the file path names (the
// final target when path is a symbolic link, as the kernel resolves it),
// are flushed, and are renamed over it; the directory is flushed.  An
// existing file keeps its permissions (and its owner, when the process
// may).  The old file is locked from the start, the new one from its
// creation until it is in place, and the old file's journal is settled
// (journal_settle) before the new file takes the name, so that no writer
// opens either in between and no journal of the old file stays beside the
// new one.  Temporaries that cut builds left beside it are removed.
// Refused, with nothing written: a path that names source (the file the
// bytes were made from), one that another program holds through the
// dictionary lock, one that is not a regular file (a device, a FIFO, a
// directory, or a link to one), a dangling link, a file the running user
// may not write, a link the kernel does not follow.  True done; false with
// the reason in *fault (without the path: "in use by another program",
// "cannot write: No space left on device"), kind UNCONFIRMED when only the
// last flush of the directory failed (the new file is in place).
bool dic_write_new_file(const char* path, const uint8_t* bytes, size_t n, const char* source, Fault* fault);
