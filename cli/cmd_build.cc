// qiradic build [--header-from OLD.DIC] [--repack] [--fit] LISTING OUT.DIC
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>

#include "cli/commands.h"
#include "listing/exact.h"
#include "ops/build.h"
#include "platform/whole_file.h"

namespace {

enum { HEADER_FROM, REPACK, FIT, FORCE };
const OptionSpec BUILD_OPTIONS[] = {{"--header-from", true}, {"--repack", false}, {"--fit", false}, {"--force", false}};

struct BuildArgs {
    const char* header_from = nullptr;
    bool repack = false, fit = false;
    bool force = false;  // replace an existing OUT.DIC
    const char* listing = nullptr;
    const char* out = nullptr;
};

// 0 read; else the status of the usage error.
int read_args(int argc, char** argv, BuildArgs* a) {
    ParsedArgs p;
    if (const int status = parse_args(argc, argv, BUILD_OPTIONS, std::size(BUILD_OPTIONS), OptionPlace::BEFORE_OPERANDS, &p)) {
        return status;
    }
    a->header_from = p.value[HEADER_FROM];
    a->repack = p.value[REPACK] != nullptr;
    a->fit = p.value[FIT] != nullptr;
    a->force = p.value[FORCE] != nullptr;
    // The options stand before the two operands: a value of --header-from
    // that leaves fewer is one of them.
    if (a->header_from != nullptr && p.operands.size() < 2) return usage_error("--header-from needs OLD.DIC before LISTING OUT.DIC");
    if (const int status = check_operand_count("build", p, 2, 2)) return status;
    a->listing = p.operands[0];
    a->out = p.operands[1];
    return 0;
}

}  // namespace

int run_build(int argc, char** argv) {
    BuildArgs a;
    if (const int status = read_args(argc, argv, &a)) return status;
    // Messages name a listing of - as standard input, as import and add do.
    const std::string listing_name = strcmp(a.listing, "-") == 0 ? "standard input" : a.listing;
    if (strcmp(a.out, "-") == 0) return refuse_file(a.out, "a dictionary is a file, not standard output");
    // A dictionary there may hold changes made since it was built.  --force
    // replaces it, but never one the user could not write (the new file's
    // own refusals stand).
    struct stat st;
    if (!a.force && lstat(a.out, &st) == 0) {
        return refuse_file(a.out, "already exists; qiradic build --force replaces it (losing the changes made to it since), "
                                  "qiradic edit changes it in place");
    }
    // A header file at fault is named itself, before the listing is read.
    KeptHeader kept;
    Fault fault;
    if (a.header_from != nullptr && !read_kept_header(a.header_from, &kept, &fault)) return refuse_fault(a.header_from, fault);
    BuildRequest request;
    if (!read_whole_file(a.listing, &request.listing)) return refuse_file(listing_name.c_str(), strerror(errno));
    if (a.fit && listing_has_layout(request.listing)) return usage_error("--fit takes a plain listing");
    request.kept = a.header_from != nullptr ? &kept : nullptr;
    request.repack = a.repack;
    request.fit = a.fit;
    BuildResult built;
    const bool ok = build_from_listing(request, &built, &fault);
    if (built.left_out > 0) std::cerr << "qiradic: --repack: " << built.left_out << " records of blocks that no index record names left out\n";
    if (!ok && built.needs_fit) {
        // More words than one dictionary holds: say how much fits.
        return refuse_file(listing_name.c_str(), "the words need more than one dictionary: " + fault.reason +
                                                     " (qiradic build --fit builds those)");
    }
    if (!ok) return refuse_fault_at(listing_name, fault);
    if (built.fit.stop_line > 0) summary_line(listing_name.c_str(), "--fit: " + fit_summary(built.fit));
    // Never over the listing or a dictionary in use; nothing left behind.
    std::string why;
    if (!write_output(a.out, std::string(built.file.begin(), built.file.end()), a.listing, &why)) return refuse_file(a.out, why);
    summary_line(a.out, counted(built.stats.words, "word") + ", " + counted(built.stats.records, "reading") + ", " +
                            counted(built.stats.blocks, "block"));
    return 0;
}
