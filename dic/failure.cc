/*
 * Keeps the last failure in process-wide variables, a code, a kind and a reason, which dic_fail
 * sets together.
 */
#include "dic/failure.h"

#include <cstdio>

int16_t dic_error = 0;

namespace {

char error_reason[512];
FaultKind error_kind = FaultKind::NONE;

}  // namespace

const char* dic_error_reason() { return error_reason; }

// Longer text is cut to 511 bytes and stays NUL-terminated.
void dic_set_error_reason(const char* text) { snprintf(error_reason, sizeof error_reason, "%s", text); }

FaultKind dic_error_kind() { return error_kind; }

void dic_clear_failure() {
    error_reason[0] = 0;
    error_kind = FaultKind::NONE;
}

int dic_fail(int16_t code, const Fault& fault) {
    dic_error = code;
    error_kind = fault.kind;
    dic_set_error_reason(fault.reason.c_str());
    return -1;
}
