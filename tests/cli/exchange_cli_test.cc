// qiradic export, import and build --fit from the command line: the demo
// dictionary through Mozc's and MS-IME's formats and back, and a listing too
// big for one dictionary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/fixtures.h"

namespace {

struct Result {
    int status;
    std::string out;  // standard output
    std::string err;  // standard error
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Result qiradic(const std::string& args, const std::string& input = "/dev/null") {
    const std::string dir = temp_dir();
    const int st = system((std::string(QIRADIC_PATH) + " " + args + " < " + input + " > " + dir + "/out 2> " + dir + "/err").c_str());
    return Result{WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(dir + "/out"), slurp(dir + "/err")};
}

std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = temp_dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(QiradicExchange, DemoDictionaryRoundTripsThroughMozcAndMsime) {
    const Result demo = qiradic(std::string("dump --words ") + DEMO_DIC_PATH);
    ASSERT_EQ(demo.status, 0) << demo.err;
    for (const char* format : {"mozc", "msime"}) {
        const Result e = qiradic(std::string("export --format ") + format + " " + DEMO_DIC_PATH);
        ASSERT_EQ(e.status, 0) << e.err;
        EXPECT_TRUE(contains(e.err, "533 words read")) << e.err;
        const std::string file = write_file(std::string("demo.") + format, e.out);
        const Result i = qiradic(std::string("import --format=") + format + " " + file);
        ASSERT_EQ(i.status, 0) << i.err;
        EXPECT_TRUE(contains(i.err, "533 words written")) << i.err;
        EXPECT_FALSE(contains(i.err, "skipped")) << i.err;
        const std::string dic = temp_dir() + "/BACK.DIC";
        ASSERT_EQ(qiradic("build " + write_file("back.txt", i.out) + " " + dic).status, 0);
        EXPECT_EQ(qiradic("dump --words " + dic).out, demo.out) << format;
    }
    // Mozc's file as its dictionary tool imports it: dictionary forms.
    const Result m = qiradic(std::string("export --format mozc ") + DEMO_DIC_PATH);
    EXPECT_TRUE(contains(m.out, "あるく\t歩く\t動詞カ行五段\tqira:00:50\n")) << m.out.substr(0, 400);
    // Standard input, and --forms stored both ways.
    const Result s = qiradic(std::string("export --format mozc --forms stored ") + DEMO_DIC_PATH);
    EXPECT_TRUE(contains(s.out, "ある\t歩\t動詞カ行五段\tqira:00:50\n"));
    const std::string stored = write_file("stored.mozc", s.out);
    const Result back = qiradic("import --format mozc --forms stored -", stored);
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(contains(back.err, "qiradic: standard input: ")) << back.err;
    EXPECT_EQ(back.out, qiradic("import --format mozc " + write_file("forms.mozc", m.out)).out);
}

// The demo files verbs and adjectives by their stems: in dictionary form,
// the kana a word ends in are the kana its reading ends in (教える is おしえる,
// not おしる), and a verb of kanji alone has its dictionary form's reading.
TEST(QiradicExchange, DemoFilesVerbsAndAdjectivesUnderTheirStemsReadings) {
    const Result m = qiradic(std::string("export --format mozc ") + DEMO_DIC_PATH);
    ASSERT_EQ(m.status, 0) << m.err;
    // The trailing hiragana of UTF-8 text (U+3041..U+3096: E3 81 81 to E3 82 96).
    const auto kana_tail = [](const std::string& t) {
        size_t at = t.size();
        while (at >= 3 && static_cast<unsigned char>(t[at - 3]) == 0xE3) {
            const unsigned c = (static_cast<unsigned char>(t[at - 2]) << 8) | static_cast<unsigned char>(t[at - 1]);
            if (c < 0x8181 || c > 0x8296) break;
            at -= 3;
        }
        return t.substr(at);
    };
    std::istringstream lines(m.out);
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string reading, word, pos;
        if (!std::getline(fields, reading, '\t') || !std::getline(fields, word, '\t') || !std::getline(fields, pos, '\t')) continue;
        if (pos.rfind("動詞", 0) != 0 && pos.rfind("形容詞", 0) != 0) continue;
        if (word == reading) continue;  // the reading itself (@hira)
        ++checked;
        const std::string tail = kana_tail(word);
        EXPECT_TRUE(reading.size() >= tail.size() && reading.compare(reading.size() - tail.size(), tail.size(), tail) == 0)
            << line;
    }
    EXPECT_GT(checked, 60);
    for (const char* kanji_alone : {"くる\t来る\t", "おす\t押す\t", "しぬ\t死ぬ\t", "まつ\t待つ\t", "そう\t沿う\t"}) {
        EXPECT_TRUE(contains(m.out, kanji_alone)) << kanji_alone;
    }
}

TEST(QiradicExchange, UsageAndRefusals) {
    // Without --format, export writes Mozc's text and import reads what the
    // first bytes show.
    const Result plain = qiradic(std::string("export ") + DEMO_DIC_PATH);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, qiradic(std::string("export --format mozc ") + DEMO_DIC_PATH).out);
    const Result msime = qiradic(std::string("export --format msime ") + DEMO_DIC_PATH);
    const Result guessed = qiradic("import " + write_file("guess.txt", msime.out));
    EXPECT_EQ(guessed.status, 0);
    EXPECT_TRUE(contains(guessed.err, "guess.txt: read as msime (no --format given)")) << guessed.err;
    EXPECT_EQ(guessed.out, qiradic("import --format msime " + write_file("guess2.txt", msime.out)).out);
    EXPECT_EQ(qiradic("import --format mozc " + temp_dir()).status, 1);  // a directory is ipadic's
    // The guess is said for a directory as for a file, and only for a guess
    // (an empty directory then holds no word).
    const std::string dir = temp_dir() + "/ipadic";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const Result as_dir = qiradic("import " + dir);
    EXPECT_EQ(as_dir.status, 1) << as_dir.err;
    EXPECT_EQ(as_dir.err.rfind("qiradic: " + dir + ": read as ipadic (no --format given)\n", 0), 0u) << as_dir.err;
    EXPECT_FALSE(contains(qiradic("import --format ipadic " + dir).err, "read as")) << as_dir.err;
    EXPECT_EQ(qiradic(std::string("export --format ipadic ") + DEMO_DIC_PATH).status, 2);
    EXPECT_TRUE(contains(qiradic(std::string("export --format ipadic ") + DEMO_DIC_PATH).err,
                         "export writes mozc, msime, skk or anthy"));
    EXPECT_EQ(qiradic(std::string("export --format skk --encoding latin1 ") + DEMO_DIC_PATH).status, 2);
    EXPECT_EQ(qiradic(std::string("export --notes - ") + DEMO_DIC_PATH).status, 2);
    EXPECT_EQ(qiradic(std::string("import --format mozc --rank-with x ") + DEMO_DIC_PATH).status, 2);
    EXPECT_EQ(qiradic(std::string("import --format skk --rank-with /nonexistent/S ") + DEMO_DIC_PATH).status, 1);
    EXPECT_EQ(qiradic(std::string("export --format atok ") + DEMO_DIC_PATH).status, 2);
    EXPECT_EQ(qiradic("import --format mozc --default-code 80 x").status, 2);
    const Result missing = qiradic("import --format mozc /nonexistent/words.txt");
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "qiradic: /nonexistent/words.txt: ")) << missing.err;
    EXPECT_EQ(qiradic("export --format mozc /nonexistent/QIRA.DIC").status, 1);
    // A name with no code is counted and reported with its line.
    const Result r = qiradic("import --format mozc --default-code 78 " +
                             write_file("faces.txt", "かお\t(^^)\t顔文字\nあい\t愛\t名詞\nかな\t\xF0\x9F\x98\x80\t名詞\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "かお\t(^^)\t00 78\nあい\t愛\t00 20\n");
    EXPECT_TRUE(contains(r.err, "noted 1: words of a part of speech with no code here, given code 78")) << r.err;
    EXPECT_TRUE(contains(r.err, "faces.txt:1:")) << r.err;
    EXPECT_TRUE(contains(r.err, "skipped 1: words with a character that Shift-JIS lacks")) << r.err;
    EXPECT_TRUE(contains(r.err, "faces.txt:3:")) << r.err;
}

// The demo dictionary as SKK-JISYO: skktools' skkdic-expr2 reads it and
// writes the same entries back (it sorts as export does), and import reads
// its okuri-nasi words back.
TEST(QiradicExchange, SkkExportReadsBackWithSkktools) {
    if (system("command -v skkdic-expr2 > /dev/null 2>&1") != 0) GTEST_SKIP() << "skktools is not installed";
    const Result e = qiradic(std::string("export --format skk ") + DEMO_DIC_PATH);
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_TRUE(contains(e.err, "533 words read")) << e.err;
    EXPECT_FALSE(contains(e.err, "skipped")) << e.err;
    const std::string file = write_file("demo.skk", e.out);
    const std::string merged = temp_dir() + "/merged.skk";
    ASSERT_EQ(system(("skkdic-expr2 " + file + " > " + merged).c_str()), 0);
    const std::string back = slurp(merged);
    const std::string entries = e.out.substr(e.out.find('\n') + 1);  // after the coding line
    EXPECT_EQ(back, entries);
    EXPECT_GT(std::count(entries.begin(), entries.end(), '\n'), 200);
    // Its okuri-nasi words come back by import.
    const Result i = qiradic("import --format skk " + file);
    ASSERT_EQ(i.status, 0) << i.err;
    EXPECT_TRUE(contains(i.out, "あい\t愛\t00 20\n")) << i.out.substr(0, 200);
    EXPECT_TRUE(contains(i.err, "candidates of okuri-ari lines")) << i.err;
}

// --notes FILE has every note, one a line with its source line; the report
// on standard error has the first few and says how many more there are.
TEST(QiradicExchange, NotesFileHasEveryNote) {
    std::string text;
    for (int i = 0; i < 6; ++i) text += "かお\t(^" + std::to_string(i) + ")\t顔文字\n";
    text += "あい\t\xF0\x9F\x98\x80\t名詞\tqira:00:20\n";
    const std::string notes = temp_dir() + "/notes.txt";
    const Result r = qiradic("import --format mozc --notes " + notes + " " + write_file("faces.txt", text));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "noted 6: words of a part of speech with no code here, given code 20")) << r.err;
    EXPECT_TRUE(contains(r.err, ":   and 3 more (--notes FILE lists every one)")) << r.err;
    EXPECT_TRUE(contains(r.err, "faces.txt:1:   かお\\t(^0)\\t顔文字\n")) << r.err;
    const std::string written = slurp(notes);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 7) << written;
    EXPECT_TRUE(contains(written, "faces.txt:6: noted: words of a part of speech with no code here")) << written;
    EXPECT_TRUE(contains(written, "faces.txt:7: skipped: words with a character that Shift-JIS lacks: あい\\t")) << written;
    // A notes file that cannot be written is refused by its name.
    const Result bad = qiradic("import --format mozc --notes /nonexistent/notes.txt " + write_file("f.txt", text));
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(contains(bad.err, "qiradic: /nonexistent/notes.txt: ")) << bad.err;
}

// Readings of 31 codes that differ only at the end make long index readings:
// 400 such readings need more index than the header holds.
std::string too_big_listing(int readings) {
    const char* tail[] = {"か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ",
                          "た", "ち", "つ", "て", "と", "な", "に", "ぬ", "ね", "の"};
    std::string listing;
    for (int i = 0; i < readings; ++i) {
        std::string reading;
        for (int k = 0; k < 29; ++k) reading += "あ";
        reading += std::string(tail[i / 20]) + tail[i % 20];
        for (int w = 0; w < 9; ++w) listing += reading + "\t漢字漢字漢字漢字漢字漢字漢字漢字\t00\t20 21 22 23 24 25 26 27 28 29\n";
    }
    return listing;
}

// A mecab-ipadic directory with hostile entries: a FIFO and a link to a
// device named *.csv are skipped with their names, never read (no hang); a
// line with a byte that is not EUC-JP is skipped, never filed without it.
TEST(QiradicExchange, IpadicDirectoryWithHostileFiles) {
    const std::string base = temp_dir(), dir = base + "/ipadic";
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir " + dir + " && mkfifo " + dir + "/Fifo.csv && ln -s /dev/zero " + dir +
                      "/Zero.csv && mkdir " + dir + "/Dir.csv").c_str()),
              0);
    // 愛 and 藍 in EUC-JP; 藍's line has a byte 0xFF in its word.
    std::ofstream(dir + "/Noun.csv", std::ios::binary) << std::string(
               "\xB0\xA6,1285,1285,5000,\xCC\xBE\xBB\xEC,\xB0\xEC\xC8\xCC,*,*,*,*,\xB0\xA6,\xA5\xA2\xA5\xA4,\xA5\xA2\xA5\xA4\n"
               "\xCD\xF5\xFF,1285,1285,5000,\xCC\xBE\xBB\xEC,\xB0\xEC\xC8\xCC,*,*,*,*,\xCD\xF5,\xA5\xA2\xA5\xA4,\xA5\xA2\xA5\xA4\n");
    const std::string cut = "timeout 10 ";
    const int st = system((cut + QIRADIC_PATH + " import " + dir + " > " + base + "/out 2> " + base + "/err").c_str());
    const Result r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(base + "/out"), slurp(base + "/err")};
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "あい\t愛\t00 20\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "藍")) << r.out;
    EXPECT_TRUE(contains(r.err, "skipped 1: lines that are not EUC-JP")) << r.err;
    EXPECT_TRUE(contains(r.err, "skipped 3: files that are not regular files")) << r.err;
    EXPECT_TRUE(contains(r.err, "Fifo.csv")) << r.err;
}

TEST(QiradicExchange, BuildRefusesWhatOneDictionaryCannotHoldAndFitsWhatItCan) {
    const std::string listing = too_big_listing(400);
    const std::string path = write_file("big.txt", listing);
    const std::string dic = temp_dir() + "/BIG.DIC";
    const Result refused = qiradic("build " + path + " " + dic);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(access(dic.c_str(), F_OK), 0);
    EXPECT_TRUE(contains(refused.err, "more than one dictionary")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "of 400 readings")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "--fit")) << refused.err;
    const size_t at = refused.err.find("the first ") + 10;
    const int n = atoi(refused.err.c_str() + at);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, 400);

    const Result fit = qiradic("build --fit " + path + " " + dic);
    ASSERT_EQ(fit.status, 0) << fit.err;
    EXPECT_TRUE(contains(fit.err, "line " + std::to_string(9 * n + 1))) << fit.err;
    EXPECT_EQ(qiradic("check " + dic).status, 0);
    // Exactly the first n readings, cut at a record; one more does not fit.
    const std::string first_n = too_big_listing(n);
    const Result dumped = qiradic("dump --words " + dic);
    std::string expected;
    for (size_t pos = 0; pos < first_n.size();) {
        const size_t end = first_n.find('\n', pos);
        std::string line = first_n.substr(pos, end - pos);
        line[line.rfind('\t')] = ' ';
        expected += line + "\n";
        pos = end + 1;
    }
    EXPECT_EQ(dumped.out, expected);
    EXPECT_EQ(qiradic("build " + write_file("n.txt", first_n) + " " + temp_dir() + "/N.DIC").status, 0);
    EXPECT_EQ(qiradic("build " + write_file("n1.txt", too_big_listing(n + 1)) + " " + temp_dir() + "/N1.DIC").status, 1);
}

}  // namespace
