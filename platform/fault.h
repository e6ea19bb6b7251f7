// The one shape of a failure below the command line: what kind of failure
// it is and its reason as a user reads it (without the path, which the
// caller adds), with the line of the input it concerns where there is one.
// It is made where the failure arises and carried up unchanged to the
// message.  The store's fixed interfaces (dic_open, dic_load_index,
// dic_read_block, dic_write_block, dic_lookup, store_record) keep their
// numeric results and dic_error; their reason is derived from this.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

enum class FaultKind : uint8_t {
    NONE,       // no failure
    SYSTEM,     // a call of the system failed: the reason is errno's text
    NO_MEMORY,  // an allocation failed
    DAMAGED,    // bytes that the format does not allow
    REFUSED,    // input the operation does not take (a field, a code, a size)
    TOO_BIG,    // more than one dictionary (or the buffer) can hold
    NOT_FOUND,  // what was asked for is not there
    IN_USE,     // another program holds the file
    UNCONFIRMED,  // written, but the system could not confirm it reached the disk
};

struct Fault {
    FaultKind kind = FaultKind::NONE;
    std::string reason;  // empty when kind is NONE
    int line = 0;        // the input's line (from 1), 0 when it concerns none

    explicit operator bool() const { return kind != FaultKind::NONE; }
};

// Sets *f (when given) and returns false, for `return fail(f, ...)`.
inline bool fail(Fault* f, FaultKind kind, std::string reason, int line = 0) {
    if (f != nullptr) {
        f->kind = kind;
        f->reason = std::move(reason);
        f->line = line;
    }
    return false;
}
