// Fuzz target: arbitrary bytes as a listing.  Whenever the listing parses and
// builds, the dictionary must check clean, and its dump must build back to the
// same bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dic/writer.h"
#include "ops/dic_tools.h"
#include "listing/plain.h"
#include "tests/fuzz/scratch.h"

namespace {

// The static local makes the file on the first call, so every later input reuses the same path.
const std::string& scratch_path() {
    static const std::string path = fuzz_scratch_file("listing");
    return path;
}

// Gives false for text that does not parse as well as for words that do not build; the && keeps a
// failed parse from reaching the builder.
bool build(const std::string& text, std::vector<uint8_t>* file) {
    std::vector<DicWord> words;
    Fault err;
    BuildStats stats;
    return parse_listing(text, &words, &err) && build_dictionary(words, file, &err, &stats);
}

[[noreturn]] void fault(const char* what, const std::string& detail) {
    fprintf(stderr, "%s: %s\n", what, detail.c_str());
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file;
    // A refused listing is an ordinary outcome here, not a failure.
    if (!build(std::string(reinterpret_cast<const char*>(data), size), &file)) return 0;
    // Mode "wb" truncates, so no tail of a longer dictionary from an earlier input remains.
    FILE* f = fopen(scratch_path().c_str(), "wb");
    if (f == nullptr) return 0;
    fwrite(file.data(), 1, file.size(), f);
    // Closing flushes the buffered bytes before the checker opens the file by its path.
    fclose(f);
    std::vector<std::string> faults;
    Fault err;
    if (!check_dictionary(scratch_path().c_str(), &faults, &err)) fault("check cannot read what build wrote", err.reason);
    if (!faults.empty()) fault("check faults what build wrote", faults.front());
    std::string dumped;
    if (!dump_dictionary(scratch_path().c_str(), &dumped, &err)) fault("dump fails on what build wrote", err.reason);
    std::vector<uint8_t> again;
    // Unlike the first build, a refusal now is a failure.
    if (!build(dumped, &again)) fault("the dump does not build", dumped);
    if (again != file) fault("the dump builds other bytes", dumped);
    return 0;
}
