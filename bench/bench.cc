// Benchmarks on a real-sized dictionary, each figure next to a baseline
// measured in the same run, so that the ratios hold on a noisy machine.
//
//   qira_bench DICTIONARY QIRAPOS QIRADIC SKK_DIR OUT.md [benchmark flags]
//
// 1 lookup vs positioning and reading the same blocks; 2 open+close vs
// opening and reading the header; 3 write-back vs writing and flushing the
// same block; 4 bytes and write calls per screen vs the bytes of the text
// shown; 5 a lone ESC's latency vs Return's; 6 CPU time during the one-second
// pause vs its wall time; 7 check, dump (the exact listing) and dump --words
// (the plain one) vs reading the file once, on half the dictionary and on all
// of it; 8 qiradic's tools as whole processes on the dictionary fitted from
// SKK-JISYO.L (SKK_DIR, from scripts/make-skk-dictionary.sh) vs a yardstick
// run in the same rounds: add and remove of one word vs set, import vs
// skkdic-expr2, build --fit vs a plain build of what it keeps, export vs
// dump --words, find vs grep -F over the dumped words.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "dic/dic.h"
#include "dic/walk.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_session.h"
#include "text/convert.h"
#include "ops/dic_tools.h"
#include "listing/exact.h"
#include "listing/plain.h"

namespace {

std::string dictionary;       // a scratch copy of the large dictionary
std::string half_dictionary;  // the first half of its readings, built by qiradic's writer
std::string qirapos;
std::vector<std::vector<uint8_t>> readings;  // every reading of the dictionary
std::vector<int16_t> reading_blocks;         // the block each is found in

void collect_readings() {
    DicHandle* dic = dic_open(dictionary.c_str());
    static DicWalk walk;
    dic_walk_init(&walk, dic);
    RecordView r;
    WalkStep step;
    while ((step = dic_walk_next(&walk, &r)) != WalkStep::DONE) {
        if (step != WalkStep::RECORD) continue;
        readings.emplace_back(r.reading, r.reading + strlen(reinterpret_cast<const char*>(r.reading)) + 1);
        reading_blocks.push_back(walk.block_no);
    }
    dic_close();
}

void BM_Lookup(benchmark::State& state) {
    DicHandle* dic = dic_open(dictionary.c_str());
    static LookupContext ctx;
    std::mt19937 rng(1);
    for (auto _ : state) {
        const auto& r = readings[rng() % readings.size()];
        memcpy(ctx.reading, r.data(), r.size());
        benchmark::DoNotOptimize(dic_lookup(&ctx, dic));
    }
    dic_close();
}

void BM_LookupBaseline(benchmark::State& state) {
    const int fd = open(dictionary.c_str(), O_RDONLY);
    static uint8_t block[DIC_BLOCK_SIZE];
    std::mt19937 rng(1);
    for (auto _ : state) {
        const int16_t b = reading_blocks[rng() % reading_blocks.size()];
        lseek(fd, DIC_HEADER_SIZE + b * DIC_BLOCK_SIZE, SEEK_SET);
        benchmark::DoNotOptimize(read(fd, block, sizeof block));
    }
    close(fd);
}

void BM_Open(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(dic_open(dictionary.c_str()));
        dic_close();
    }
}

void BM_OpenBaseline(benchmark::State& state) {
    static uint8_t header[DIC_HEADER_SIZE];
    for (auto _ : state) {
        const int fd = open(dictionary.c_str(), O_RDWR);
        benchmark::DoNotOptimize(read(fd, header, sizeof header));
        close(fd);
    }
}

void BM_Store(benchmark::State& state) {
    DicHandle* dic = dic_open(dictionary.c_str());
    static LookupContext ctx;
    const auto& r = readings[readings.size() / 2];
    memcpy(ctx.reading, r.data(), r.size());
    dic_lookup(&ctx, dic);
    int flip = 0;
    for (auto _ : state) {
        ctx.entries[0].pos_codes[0] = (flip ^= 1) ? 0x21 : 0x20;
        benchmark::DoNotOptimize(store_record(&ctx, dic));
    }
    dic_close();
}

void BM_StoreBaseline(benchmark::State& state) {
    const int fd = open(dictionary.c_str(), O_RDWR);
    static uint8_t block[DIC_BLOCK_SIZE];
    const int16_t b = reading_blocks[readings.size() / 2];
    lseek(fd, DIC_HEADER_SIZE + b * DIC_BLOCK_SIZE, SEEK_SET);
    read(fd, block, sizeof block);
    for (auto _ : state) {
        lseek(fd, DIC_HEADER_SIZE + b * DIC_BLOCK_SIZE, SEEK_SET);
        benchmark::DoNotOptimize(write(fd, block, sizeof block));
        fdatasync(fd);
    }
    close(fd);
}

// check, dump and their baseline run on two dictionaries: the first half of
// the large one's readings and all of it, so that the growth shows.
void BM_Check(benchmark::State& state, const std::string* path) {
    for (auto _ : state) {
        std::vector<std::string> faults;
        Fault err;
        benchmark::DoNotOptimize(check_dictionary(path->c_str(), &faults, &err));
    }
}

void BM_Dump(benchmark::State& state, const std::string* path) {
    for (auto _ : state) {
        std::vector<std::string> out;
        Fault err;
        benchmark::DoNotOptimize(dump_dictionary_pieces(path->c_str(), &out, &err));
    }
}

// What `qiradic dump` prints: the exact listing, every byte of the file placed.
void BM_DumpExact(benchmark::State& state, const std::string* path) {
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        std::vector<std::string> out, damaged;
        Fault fault;
        if (!read_dictionary_bytes(path->c_str(), &bytes, &fault) || !print_exact_listing_pieces(bytes, &out, &damaged, &fault)) {
            state.SkipWithError(fault.reason.c_str());
            break;
        }
        benchmark::DoNotOptimize(out);
    }
}

void BM_ReadFileBaseline(benchmark::State& state, const std::string* path) {
    // Page-aligned: where a heap buffer lands depends on what the rows before
    // left, and the kernel's copy into one 16 bytes past a page's start runs
    // several times slower on some machines.
    alignas(4096) static uint8_t buf[1 << 20];
    for (auto _ : state) {
        const int fd = open(path->c_str(), O_RDONLY);
        while (read(fd, buf, sizeof buf) > 0) {
        }
        close(fd);
    }
}

// Builds half_dictionary from the listing of the first half of the large
// dictionary's readings; returns how many readings it holds.
size_t make_half_dictionary() {
    std::string listing;
    Fault err;
    if (!dump_dictionary(dictionary.c_str(), &listing, &err)) {
        std::cerr << "qira_bench: " << err.reason << "\n";
        exit(1);
    }
    std::vector<DicWord> words;
    Fault lerr;
    if (!parse_listing(listing, &words, &lerr)) {
        std::cerr << "qira_bench: the dump does not parse: " << lerr.line << ": " << lerr.reason << "\n";
        exit(1);
    }
    // Words of one reading are next to each other, readings in order: keep
    // the words of the first half of the readings.
    size_t cut = 0;
    for (size_t kept = 0; cut < words.size(); ++cut) {
        if (cut == 0 || words[cut].reading != words[cut - 1].reading) {
            if (kept == readings.size() / 2) break;
            ++kept;
        }
    }
    words.resize(cut);
    std::vector<uint8_t> file;
    BuildStats stats;
    if (!build_dictionary(words, &file, &lerr, &stats)) {
        std::cerr << "qira_bench: the half does not build: " << lerr.reason << "\n";
        exit(1);
    }
    half_dictionary = write_temp_file(file);
    return stats.records;
}

class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;  // real time per iteration
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) ns[r.benchmark_name()] = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
};

// ---- Through the real program in a pseudo-terminal -------------------------

long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long cpu_ns(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long ns = 0;
    in >> ns;
    return ns;
}

// Write calls to standard output and their bytes, from an strace log.
struct Writes {
    int calls = 0;
    long bytes = 0;
};

Writes count_writes(const std::string& log) {
    std::ifstream in(log);
    std::string line;
    Writes w;
    while (std::getline(in, line)) {
        if (line.rfind("write(1,", 0) != 0) continue;
        const size_t eq = line.rfind("= ");
        if (eq == std::string::npos) continue;
        ++w.calls;
        w.bytes += atol(line.c_str() + eq + 2);
    }
    return w;
}

long shown_bytes(const PtySession& pty) {
    long n = 0;
    for (int r = 1; r <= 25; ++r) {
        const std::string row = pty.row(r);
        for (char c : row) n += c != ' ';
    }
    return n;
}

struct ScreenFigure {
    std::string what;
    Writes writes;
    long shown;
};

std::vector<ScreenFigure> measure_screens(const std::string& longest_reading) {
    std::vector<ScreenFigure> out;
    const std::string log = temp_dir() + "/strace.log";
    PtySession pty({"/usr/bin/strace", "-qq", "-e", "trace=write", "-e", "signal=none", "-o", log, qirapos, dictionary});
    if (!pty.wait_row(3, "読み？", 10000)) return out;
    Writes before = count_writes(log);
    auto step = [&](const std::string& what, const std::string& keys, const std::function<bool()>& done) {
        before = count_writes(log);
        pty.send(keys);
        pty.wait_for(done, 10000);
        pty.wait_for([&] { return false; }, 100);  // let the write land in the log
        Writes after = count_writes(log);
        out.push_back(ScreenFigure{what, Writes{after.calls - before.calls, after.bytes - before.bytes}, shown_bytes(pty)});
    };
    step("word list of the longest record", longest_reading + "\r", [&] { return pty.row(2).find("＜") == 0; });
    step("one cursor move (→)", "\x1b[C", [&] { return pty.row(3).size() > strlen("単語？ "); });
    step("opening the editor", "\r", [&] { return pty.row(19).find("ﾕｰｻﾞ") == 0; });
    pty.send("\x1b\x1b\r");
    pty.wait_exit(5000);
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Time from a key reaching the terminal to the prompt being drawn.
std::pair<double, double> measure_keys(const std::string& reading) {
    PtySession pty({qirapos, dictionary});
    pty.wait_row(3, "読み？", 10000);
    std::vector<double> esc, ret;
    for (int i = 0; i < 15; ++i) {
        for (int k = 0; k < 2; ++k) {
            pty.send(reading + "\r");
            pty.wait_for([&] { return pty.row(2).find("＜") == 0; }, 5000);
            const long t0 = now_ns();
            pty.send(k == 0 ? "\x1b" : "\r");
            pty.wait_for([&] { return pty.row(3) == "読み？"; }, 5000);
            (k == 0 ? esc : ret).push_back(static_cast<double>(now_ns() - t0) / 1e6);
        }
    }
    pty.send("\r");
    pty.wait_exit(5000);
    return {median(esc), median(ret)};
}

std::pair<double, double> measure_wait() {
    PtySession pty({qirapos, dictionary});
    pty.wait_row(3, "読み？", 10000);
    pty.send("ｧｧｧｧｧ\r");  // a reading no dictionary holds
    pty.wait_for([&] { return pty.row(4).find("単語が見つかりません") != std::string::npos; }, 5000);
    const long cpu0 = cpu_ns(pty.pid());
    const long t0 = now_ns();
    pty.wait_for([&] { return pty.row(3) == "読み？" && pty.row(4).empty(); }, 5000);
    const long wall = now_ns() - t0;
    const long cpu = cpu_ns(pty.pid()) - cpu0;
    pty.send("\r");
    pty.wait_exit(5000);
    return {static_cast<double>(cpu) / 1e6, static_cast<double>(wall) / 1e6};
}

std::string fmt(double v, const char* unit) {
    char buf[64];
    if (v >= 100) snprintf(buf, sizeof buf, "%.0f %s", v, unit);
    else if (v >= 10) snprintf(buf, sizeof buf, "%.1f %s", v, unit);
    else snprintf(buf, sizeof buf, "%.2f %s", v, unit);
    return buf;
}

std::string ratio(double a, double b) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.2f", b > 0 ? a / b : 0.0);
    return buf;
}


// ---- qiradic's tools as whole processes ------------------------------------

extern "C" char** environ;

// A program run to its end: the wall time and how it ended.
struct ProcessRun {
    double ms = 0;
    int status = -1;  // the exit status; -1 when it did not exit normally
};

// Runs argv with standard input from /dev/null, standard output to out
// ("/dev/null" to drop it) and standard error dropped, under LC_ALL=C.UTF-8.
ProcessRun run_process(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    static std::vector<std::string> env_strings;
    static std::vector<char*> env;
    if (env.empty()) {
        for (char** e = environ; *e; ++e) {
            if (strncmp(*e, "LC_", 3) != 0 && strncmp(*e, "LANG=", 5) != 0) env_strings.emplace_back(*e);
        }
        env_strings.emplace_back("LC_ALL=C.UTF-8");
        for (std::string& e : env_strings) env.push_back(e.data());
        env.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    const long t0 = now_ns();
    pid_t pid;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.ms = static_cast<double>(now_ns() - t0) / 1e6;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One process measured over the rounds: the command, the exit status it
// must end with, its times.
struct Timed {
    explicit Timed(std::vector<std::string> command = {}) : argv(std::move(command)) {}
    std::vector<std::string> argv;
    int expect = 0;
    std::vector<double> ms;
    int failures = 0;
    void run() {
        const ProcessRun r = run_process(argv);
        if (r.status != expect) ++failures;
        ms.push_back(r.ms);
    }
};

// A row of table 8: what is measured against what, and its goal (a ratio).
struct ToolRow {
    std::string what, yardstick;
    const Timed* subject;
    const Timed* baseline;
    double goal;
};

struct ToolFigures {
    std::vector<std::string> rows;  // the table's lines
    std::string note;               // what the dictionary was, or why the rows are missing
};

std::string goal_cell(double r, double goal) {
    char buf[64];
    snprintf(buf, sizeof buf, "≤ %g%s", goal, r <= goal ? "" : " (not met)");
    return buf;
}

// The rows of table 8, in `rounds` rounds: every command once a round, each
// subject next to its yardstick, so that a slow spell of the machine falls on
// both; the medians are compared.
ToolFigures measure_tools(const std::string& qiradic, const std::string& skk_dir, int rounds) {
    ToolFigures f;
    const std::string jisyo = "/usr/share/skk/SKK-JISYO.L";
    const std::string words = skk_dir + "/words.txt", listing = skk_dir + "/skk.txt", kept = skk_dir + "/kept.txt";
    const ProcessRun expr2 = run_process({"skkdic-expr2", "/dev/null"});
    if (read_text(skk_dir + "/SKK.DIC").empty() || read_text(jisyo).empty() || expr2.status != 0) {
        f.note = "Rows 8 need scripts/make-skk-dictionary.sh's folder (" + skk_dir +
                 "), /usr/share/skk/SKK-JISYO.L and skkdic-expr2: not measured.";
        return f;
    }
    const std::string scratch = temp_dir();
    const std::string dic = scratch + "/SKK.DIC";
    write_bytes(dic, read_bytes(skk_dir + "/SKK.DIC"));

    // A reading of the middle of the kept listing whose block has room for
    // one more word; the word added is found again by find to know its
    // number for remove.
    const std::string added = "計測語";
    std::istringstream kept_lines(read_text(kept));
    std::vector<std::string> readings_kept;  // in the order the listing first names them
    std::set<std::string> seen;
    for (std::string line; std::getline(kept_lines, line);) {
        const std::string r = line.substr(0, line.find('\t'));
        if (seen.insert(r).second) readings_kept.push_back(r);
    }
    std::string reading, number, codes1;
    for (size_t i = readings_kept.size() / 2; i < readings_kept.size() && i < readings_kept.size() / 2 + 200; ++i) {
        if (run_process({qiradic, "add", dic, readings_kept[i], added, "00", "20"}).status != 0) continue;
        reading = readings_kept[i];
        const std::string found = scratch + "/found";
        run_process({qiradic, "find", dic, added}, found);
        std::istringstream lines(read_text(found));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(reading + "\t", 0) == 0) number = line.substr(reading.size() + 1, line.find('\t', reading.size() + 1) - reading.size() - 1);
        }
        break;
    }
    if (reading.empty() || number.empty() || run_process({qiradic, "remove", dic, reading, number}).status != 0) {
        f.note = "Rows 8: no reading of the middle of the SKK dictionary takes one more word: not measured.";
        return f;
    }

    std::vector<std::string> import = {qiradic, "import", "--format", "skk"};
    {
        std::istringstream rank(read_text(skk_dir + "/rank-with"));
        for (std::string file; std::getline(rank, file);) {
            if (file.empty()) continue;
            import.push_back("--rank-with");
            import.push_back(file);
        }
    }
    import.push_back(jisyo);
    const std::string q = qiradic;
    Timed add{{q, "add", dic, reading, added, "00", "20"}};
    Timed remove{{q, "remove", dic, reading, number}};
    Timed set_a{{q, "set", dic, reading, number, "20", "21"}};
    Timed set_b{{q, "set", dic, reading, number, "21"}};
    Timed imp{import};
    Timed expr{{"skkdic-expr2", jisyo}};
    Timed fit{{q, "build", "--fit", "--force", listing, scratch + "/FIT.DIC"}};
    Timed build{{q, "build", "--force", kept, scratch + "/KEPT.DIC"}};
    const char* const formats[] = {"mozc", "msime", "skk", "anthy"};
    std::vector<Timed> exports;
    for (const char* format : formats) exports.push_back(Timed{{q, "export", "--format", format, dic}});
    Timed dump{{q, "dump", "--words", dic}};
    Timed find{{q, "find", dic, "桜"}};
    Timed grep{{"grep", "-F", "桜", words}};
    for (int i = 0; i < rounds; ++i) {
        // The word is in the dictionary between add and remove: set changes
        // its codes there, once each way.
        add.run();
        set_a.run();
        remove.run();
        add.run();
        set_b.run();
        remove.run();
        imp.run();
        expr.run();
        fit.run();
        build.run();
        for (Timed& e : exports) {
            e.run();
            dump.run();
        }
        find.run();
        grep.run();
    }
    Timed set;
    set.ms = set_a.ms;
    set.ms.insert(set.ms.end(), set_b.ms.begin(), set_b.ms.end());
    set.failures = set_a.failures + set_b.failures;
    std::vector<ToolRow> rows = {
        {"`qiradic add` of one word", "`qiradic set` of one word", &add, &set, 1.5},
        {"`qiradic remove` of one word", "`qiradic set` of one word", &remove, &set, 1.5},
        {"`qiradic import --format skk` of SKK-JISYO.L, ranked", "`skkdic-expr2` of the same file", &imp, &expr, 1.0},
        {"`qiradic build --fit` of the whole import", "`qiradic build` of the part it keeps", &fit, &build, 2.0},
    };
    for (size_t i = 0; i < exports.size(); ++i) {
        rows.push_back({std::string("`qiradic export --format ") + formats[i] + "`", "`qiradic dump --words`", &exports[i], &dump, 2.0});
    }
    rows.push_back({"`qiradic find 桜`", "`grep -F 桜` over the dumped words", &find, &grep, 2.0});
    for (const ToolRow& r : rows) {
        const double a = median(r.subject->ms), b = median(r.baseline->ms);
        std::string line = "| 8 | " + r.what + " | " + fmt(a, "ms") + " | " + fmt(b, "ms") + " " + r.yardstick + " | " +
                           ratio(a, b) + " | " + goal_cell(b > 0 ? a / b : 0, r.goal) + " |";
        if (r.subject->failures + r.baseline->failures > 0) {
            line += " " + std::to_string(r.subject->failures + r.baseline->failures) + " runs ended with another status";
        }
        f.rows.push_back(line);
    }
    f.note = "Rows 8: whole processes, medians of " + std::to_string(rounds) + " interleaved rounds (set: " +
             std::to_string(set.ms.size()) + " runs); dictionary " + std::to_string(readings_kept.size()) +
             " readings fitted from SKK-JISYO.L; the word added and removed: " + reading + " " + added + ".";
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: qira_bench DICTIONARY QIRAPOS QIRADIC SKK_DIR OUT.md [benchmark flags]\n";
        return 2;
    }
    dictionary = write_temp_file(read_bytes(argv[1]));
    qirapos = argv[2];
    const std::string qiradic = argv[3];
    const std::string skk_dir = argv[4];
    const std::string out_path = argv[5];
    collect_readings();
    const size_t half_readings = make_half_dictionary();
    std::vector<uint8_t> longest;
    {
        // The reading whose record holds the most words.
        DicHandle* dic = dic_open(dictionary.c_str());
        static LookupContext ctx;
        size_t best = 0;
        for (const auto& r : readings) {
            memcpy(ctx.reading, r.data(), r.size());
            if (dic_lookup(&ctx, dic) == 0 && ctx.entry_count > best) {
                best = ctx.entry_count;
                longest = r;
            }
        }
        dic_close();
    }

    benchmark::RegisterBenchmark("lookup", BM_Lookup);
    benchmark::RegisterBenchmark("lookup baseline", BM_LookupBaseline);
    benchmark::RegisterBenchmark("open", BM_Open);
    benchmark::RegisterBenchmark("open baseline", BM_OpenBaseline);
    benchmark::RegisterBenchmark("store", BM_Store);
    benchmark::RegisterBenchmark("store baseline", BM_StoreBaseline);
    for (const auto& [suffix, path] : {std::pair<std::string, const std::string*>{" half", &half_dictionary}, {"", &dictionary}}) {
        benchmark::RegisterBenchmark(("check" + suffix).c_str(), BM_Check, path)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("dump" + suffix).c_str(), BM_Dump, path)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("dump exact" + suffix).c_str(), BM_DumpExact, path)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("read file baseline" + suffix).c_str(), BM_ReadFileBaseline, path)
            ->Unit(benchmark::kMillisecond);
    }
    int bargc = argc - 5;
    std::vector<char*> bargv = {argv[0]};
    for (int i = 6; i < argc; ++i) bargv.push_back(argv[i]);
    benchmark::Initialize(&bargc, bargv.data());
    Collect collect;
    benchmark::RunSpecifiedBenchmarks(&collect);
    auto& ns = collect.ns;

    std::string reading_utf8 = listing_reading(longest.data());
    std::string reading_sjis_typed = reading_utf8;
    const std::vector<ScreenFigure> screens = measure_screens(reading_sjis_typed);
    const auto keys = measure_keys(reading_sjis_typed);
    const auto wait = measure_wait();
    const ToolFigures tools = measure_tools(qiradic, skk_dir, 9);

    const std::string half_what = "half the dictionary (" + std::to_string(half_readings) + " readings)";
    const std::string full_what = "all of it (" + std::to_string(readings.size()) + " readings)";
    struct utsname u;
    uname(&u);
    std::ostringstream md;
    md << "| # | Measure | Figure | Baseline | Ratio | Goal |\n|---|---|---|---|---|---|\n";
    md << "| 1 | `dic_lookup` of a random reading | " << fmt(ns["lookup"] / 1e3, "µs") << " | " << fmt(ns["lookup baseline"] / 1e3, "µs")
       << " positioning and reading its block | " << ratio(ns["lookup"], ns["lookup baseline"]) << " | |\n";
    md << "| 2 | `dic_open` + `dic_close` | " << fmt(ns["open"] / 1e3, "µs") << " | " << fmt(ns["open baseline"] / 1e3, "µs")
       << " opening and reading 6144 bytes | " << ratio(ns["open"], ns["open baseline"]) << " | |\n";
    md << "| 3 | `store_record` of a changed word | " << fmt(ns["store"] / 1e3, "µs") << " | " << fmt(ns["store baseline"] / 1e3, "µs")
       << " writing and flushing the block | " << ratio(ns["store"], ns["store baseline"]) << " | |\n";
    for (const ScreenFigure& s : screens) {
        md << "| 4 | " << s.what << " | " << s.writes.bytes << " bytes in " << s.writes.calls << " write" << (s.writes.calls == 1 ? "" : "s")
           << " | " << s.shown << " bytes of text shown | " << ratio(static_cast<double>(s.writes.bytes), static_cast<double>(s.shown)) << " | |\n";
    }
    md << "| 5 | lone ESC to the prompt drawn | " << fmt(keys.first, "ms") << " | " << fmt(keys.second, "ms") << " Return to the prompt drawn | "
       << ratio(keys.first, keys.second) << " | |\n";
    md << "| 6 | CPU time during the not-found pause | " << fmt(wait.first, "ms") << " | " << fmt(wait.second, "ms") << " wall time | "
       << ratio(wait.first, wait.second) << " | |\n";
    const std::pair<std::string, std::string> commands[] = {
        {"check", "check"}, {"dump exact", "dump"}, {"dump", "dump --words"}};
    for (const auto& [measure, command] : commands) {
        for (const auto& [suffix, what] : {std::pair<std::string, std::string>{" half", half_what}, {"", full_what}}) {
            const double t = ns[measure + suffix];
            const double base = ns["read file baseline" + suffix];
            // check within 20 reads of the file, a dump within 100.
            const double goal = command == "check" ? 20 : 100;
            md << "| 7 | `qiradic " << command << "`, " << what << " | " << fmt(t / 1e6, "ms") << " | " << fmt(base / 1e6, "ms")
               << " reading the file once | " << ratio(t, base) << " | " << goal_cell(base > 0 ? t / base : 0, goal) << " |\n";
        }
    }
    for (const std::string& row : tools.rows) md << row << "\n";
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    md << "\nMachine: " << u.sysname << " " << u.release << " " << u.machine << ", " << cores << " cores; dictionary: "
       << readings.size() << " readings in " << read_bytes(dictionary).size() / 1024 << " KiB; longest record: "
       << reading_utf8 << ".\n\n" << tools.note << "\n";
    std::ofstream(out_path) << md.str();
    std::cout << "\n" << md.str();
    return 0;
}
