// The fuzz targets' scratch file, made once per run.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

// A fresh file named after the target, on a memory file system where there
// is one (there the flush of every write costs nothing).
inline std::string fuzz_scratch_file(const char* name) {
    for (const char* dir : {"/dev/shm", "/tmp"}) {
        std::string tmpl = std::string(dir) + "/qira-fuzz-" + name + "-XXXXXX";
        const int fd = mkstemp(tmpl.data());
        if (fd >= 0) {
            close(fd);
            return tmpl;
        }
    }
    return "/tmp/qira-fuzz-scratch";
}
