// The six console and keyboard operations, over this platform's console port.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/console_port.h"
#include "screen/screen.h"

uint16_t read_key() { return port_read_key(); }

uint8_t shift_state() { return port_shift_state(); }

uint8_t crt_mode() { return port_crt_mode(); }

void put_char(uint8_t c) {
    const char b = static_cast<char>(c);
    port_write(&b, 1);
}

void put_string(const char* s) { port_write(s, strlen(s)); }

void console_printf(const char* fmt, ...) {
    // The longest screen text is a legend line; texts are cut at the buffer,
    // never written past it.
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) port_write(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}
