// The store's failure where its fixed interfaces report it: the code in
// dic_error and the reason text beside it.  Below those interfaces every
// failure is a Fault (platform/fault.h); dic_open, dic_load_index, the block
// operations and dic_write_changes turn the Fault they end with into these.
// Used by the access and by the journal, which neither includes the other's
// implementation.
#pragma once

#include <cstdint>

#include "platform/fault.h"

enum : int16_t {
    DIC_ERR_NO_MEMORY = 1,     // header buffer, index array or an index reading
    DIC_ERR_OPEN = 2,          // cannot open read-write (or another copy holds it)
    DIC_ERR_ALREADY_OPEN = 3,  // a dictionary is open already
    DIC_ERR_READ = 4,          // read short: the header at open, or a block
    DIC_ERR_WRITE = 5,         // written short, or not flushed to the device
    DIC_ERR_SEEK = 6,          // block cannot be reached
    DIC_ERR_DAMAGED = 7,       // the header's index is not well formed
};

// Reason of the last failure; dic_open sets it on every call (0 on success).
extern int16_t dic_error;

// Why the last open failed, as a user can act on it ("No such file or
// directory", "not a regular file", "in use by another program", "cannot
// create a journal in DIR", ...), or why the last change was not written
// (dic_write_changes, dic_write_block): text in the locale's character set,
// which may hold a path; empty after an open that succeeded.
const char* dic_error_reason();
// Sets that text (cut to its buffer).
void dic_set_error_reason(const char* text);

// At a fixed interface: dic_error = code and the reason = the fault's.
// Returns -1, for `return dic_fail(...)`.
int dic_fail(int16_t code, const Fault& fault);
// The kind of the fault dic_fail took last (NONE after dic_clear_failure):
// UNCONFIRMED tells a write that failed after its commit point (the change
// is in the file).
FaultKind dic_error_kind();
// After a success at a fixed interface: the reason empty, the kind NONE
// (dic_error, which only dic_open clears, is left as it is).
void dic_clear_failure();
