// Fuzz target: arbitrary bytes as a dictionary file.  Opens it, looks up
// every index reading and every record reading found in the blocks the index
// names, plus readings cut from the input itself, and writes back every
// record found with its codes changed.  Every access must stay in bounds.
// And the exact listing of any file that opens builds back to its bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dic/dic.h"
#include "dic/layout.h"
#include "listing/exact.h"
#include "tests/fuzz/scratch.h"

namespace {

const std::string& scratch_path() {
    static const std::string path = fuzz_scratch_file("dictionary");
    return path;
}

void look_up_and_store(DicHandle* dic, const KanaCode* reading, int* budget) {
    if (--*budget < 0) return;
    static LookupContext ctx;
    memset(&ctx, 0, sizeof ctx);
    strncpy(reinterpret_cast<char*>(ctx.reading), reinterpret_cast<const char*>(reading), MAX_READING_CODES);
    if (dic_lookup(&ctx, dic) != 0) return;
    // A change of every kind: one code more, one less, none.
    for (int i = 0; i < ctx.entry_count; ++i) {
        uint8_t* codes = ctx.entries[i].pos_codes;
        const size_t n = strlen(reinterpret_cast<char*>(codes));
        if (i % 3 == 0 && n < MAX_POS_CODES) codes[n] = 0x20, codes[n + 1] = 0;
        else if (i % 3 == 1 && n > 0) codes[n - 1] = 0;
    }
    if (store_record(&ctx, dic) < 0) abort();  // the scratch file does not fail
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        const std::vector<uint8_t> file(data, data + size);
        DicLayout layout, again;
        Fault why;
        std::string fast;
        const bool fast_ok = print_exact_listing(file, &fast, nullptr, &why);
        if (decode_layout(file, &layout, &why)) {
            Fault perr;
            Fault lerr;
            std::vector<uint8_t> back;
            const std::string text = print_exact_listing(layout, nullptr);
            if (!fast_ok || fast != text) abort();  // dump's printer and the layout's disagree
            if (!parse_exact_listing(text, &again, &perr) || !encode_layout(again, &back, &lerr) || back != file) {
                abort();  // the text form lost a byte
            }
        } else if (fast_ok) {
            abort();
        }
    }
    FILE* f = fopen(scratch_path().c_str(), "wb");
    if (f == nullptr) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    DicHandle* dic = dic_open(scratch_path().c_str());
    if (dic == nullptr) return 0;
    int budget = 300;
    static uint8_t block[DIC_BLOCK_SIZE];
    for (int i = 0; i < dic->index_count && budget > 0; ++i) {
        look_up_and_store(dic, dic->index[i].index_reading, &budget);
        if (dic_read_block(block, dic->index[i].block_no) != 0) continue;
        BlockCursor cursor;
        block_cursor_init(&cursor, block);
        RecordView rec;
        while (budget > 0 && block_next_record(&cursor, &rec) == BlockStep::RECORD) {
            KanaCode reading[MAX_READING_CODES + 1];
            memcpy(reading, rec.reading, sizeof reading);
            look_up_and_store(dic, reading, &budget);
        }
    }
    // Readings cut from the input's own bytes.
    for (size_t at = 0; at + 4 <= size && budget > 0; at += 97) {
        KanaCode reading[5] = {data[at], data[at + 1], data[at + 2], data[at + 3], 0};
        look_up_and_store(dic, reading, &budget);
    }
    dic_close();
    return 0;
}
