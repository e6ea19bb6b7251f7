// qiradic build [--header-from OLD.DIC] [--repack] [--fit] [--force] LISTING OUT.DIC
// An existing OUT.DIC is replaced only with --force: a build over the
// dictionary would lose every change made since in qirapos.
#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cli/commands.h"
#include "cli/options.h"
#include "listing/exact.h"
#include "listing/plain.h"
#include "ops/build.h"
#include "platform/alloc.h"
#include "platform/whole_file.h"

namespace {

enum { HEADER_FROM, REPACK, FIT, FORCE };
const CliOption OPTIONS[] = {{"--header-from", true}, {"--repack", false}, {"--fit", false}, {"--force", false}};
const CliForm FORM = {"build", OPTIONS, 4, 2, -1};

struct BuildArgs {
    const char* header_from = nullptr;
    bool repack = false;
    bool fit = false;
    bool force = false;
    const char* listing = nullptr;
    const char* out = nullptr;
};

int parse(int argc, char** argv, BuildArgs* a) {
    CliArgs args;
    if (const int status = parse_cli_args(FORM, argc, argv, &args); status != 0) return status;
    a->header_from = args.values[HEADER_FROM];
    a->repack = args.given(REPACK);
    a->fit = args.given(FIT);
    a->force = args.given(FORCE);
    if (args.operands.size() < 2 && a->header_from != nullptr) {
        return usage_error("--header-from needs OLD.DIC before LISTING OUT.DIC");
    }
    if (const int status = need_operands(FORM, args, 2); status != 0) return status;
    a->listing = args.operands[0];
    a->out = args.operands[1];
    return 0;
}

}  // namespace

int run_build(int argc, char** argv) {
    // A build's buffers come and go by the megabyte (the listing's words,
    // the sort's keys, the records): kept in the heap when freed, for the
    // next ones to take, rather than handed back to the system and asked
    // for (and faulted in) afresh.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    BuildArgs a;
    if (const int status = parse(argc, argv, &a); status != 0) return status;
    const std::string listing_name = input_name(a.listing);
    if (strcmp(a.out, "-") == 0) return refuse_file(a.out, "a dictionary is a file, not standard output");
    if (struct stat st; !a.force && lstat(a.out, &st) == 0) {
        return refuse_file(a.out, "already exists; qiradic build --force replaces it (qiradic edit changes it in place)");
    }
    // A header file at fault is named itself, before the listing is read.
    KeptHeader kept;
    Fault fault;
    if (a.header_from != nullptr && !read_kept_header(a.header_from, &kept, &fault)) return refuse_file(a.header_from, fault.reason);
    std::string text;
    // Room for the whole of a regular file at once, so that it is read into
    // place rather than grown as it comes.
    if (struct stat st; strcmp(a.listing, "-") != 0 && stat(a.listing, &st) == 0 && S_ISREG(st.st_mode) &&
                        static_cast<uint64_t>(st.st_size) <= MAX_SOURCE_BYTES) {
        text.reserve(static_cast<size_t>(st.st_size));
        mem_advise_huge(text.data(), text.capacity());
    }
    if (!read_whole_file(a.listing, &text)) return refuse_file(listing_name.c_str(), strerror(errno));
    if (a.fit && listing_has_layout(text)) return usage_error("--fit takes a plain listing");
    BuildRequest rq;
    rq.text = &text;
    rq.spent = &text;  // nothing reads it after the build
    rq.kept = a.header_from != nullptr ? &kept : nullptr;
    rq.repack = a.repack;
    rq.fit = a.fit;
    BuildResult built;
    const bool ok = build_from_listing(rq, &built, &fault);
    if (built.left_out > 0) {
        err_write("qiradic: --repack: " + std::to_string(built.left_out) + " records of blocks that no index record names left out\n");
    }
    if (!ok && built.cut) return refuse_file(listing_name.c_str(), fault.reason + " (qiradic build --fit builds those)");
    if (!ok) {
        std::string where = listing_name;
        if (fault.line > 0) where += ":" + std::to_string(fault.line);
        return refuse_file(where.c_str(), fault.reason);
    }
    if (built.fit.stop_line > 0) say_summary(listing_name.c_str(), "--fit: " + fit_summary(built.fit));
    // Never over the listing or a dictionary in use; nothing left behind.
    std::string why;
    FaultKind kind = FaultKind::NONE;
    if (!write_output(a.out, std::string(built.file.begin(), built.file.end()), a.listing, &why, &kind)) {
        return refuse_file(a.out, why, exit_status_of(kind));
    }
    say_summary(a.out, counted(built.stats.words, "word") + ", " + counted(built.stats.records, "reading") + ", " +
                           counted(built.stats.blocks, "block"));
    return 0;
}
