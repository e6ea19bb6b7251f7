// The command line of qirapos: help and version as the only argument, without
// a terminal; every other argument is the dictionary's path.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/pty_session.h"

namespace {

struct Ran {
    int status;
    std::string out;
    std::string err;
};

// Runs COMMAND under sh with no terminal and no standard input.
Ran run(const std::string& command) {
    const std::string err_path = temp_dir() + "/stderr";
    const std::string cmd = "setsid " + command + " < /dev/null 2> " + err_path;
    FILE* p = popen(cmd.c_str(), "r");
    Ran r{-1, "", ""};
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    r.status = pclose(p);
    const std::vector<uint8_t> err = read_bytes(err_path);
    r.err.assign(err.begin(), err.end());
    return r;
}

bool exited_with(int status, int code) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

TEST(CommandLine, HelpAndVersionAsTheOnlyArgument) {
    const std::string qirapos = QIRAPOS_PATH;
    // A file named like each option in the working directory changes nothing.
    const std::string dir = temp_dir();
    for (const char* name : {"-h", "--help", "-V", "--version"}) {
        write_bytes(dir + "/" + name, dictionary_bytes("かな\t仮名\t00\t20\n"));
    }
    const struct {
        const char* arg;
        bool help;
    } cases[] = {{"-h", true}, {"--help", true}, {"-V", false}, {"--version", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        const Ran r = run("sh -c 'cd " + dir + " && exec " + qirapos + " " + c.arg + "'");
        EXPECT_TRUE(exited_with(r.status, 0)) << r.status;
        EXPECT_EQ(r.err, "");
        if (c.help) {
            EXPECT_EQ(r.out.rfind("usage: qirapos [DICTIONARY]\n", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("--version"), std::string::npos);
        } else {
            EXPECT_EQ(r.out, std::string("qirapos ") + QIRA_VERSION + "\n");
        }
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "the terminal was touched";
    }
    // A full standard output is a failure.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_TRUE(exited_with(run(qirapos + " --help > /dev/full").status, 1));
    }
}

TEST(CommandLine, AnyOtherArgumentIsTheDictionary) {
    const std::string qirapos = QIRAPOS_PATH;
    const std::string dir = temp_dir();
    write_bytes(dir + "/-x", dictionary_bytes("かな\t仮名\t00\t20\n"));
    // A file named -x opens: the prompt appears.
    {
        PtySession pty({"/bin/sh", "-c", "cd " + dir + " && exec " + qirapos + " -x"});
        ASSERT_TRUE(pty.wait_row(3, "読み？")) << pty.dump();
        pty.send("\r");
        EXPECT_TRUE(exited_with(pty.wait_exit(), 0));
    }
    // An option with a second argument, or one not known, is a path.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help", "more"}, {"--version", "-h"}, {"-help"}, {"--"}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> argv = {"/bin/sh", "-c", "cd " + dir + " && exec " + qirapos + " \"$@\"", "sh"};
        argv.insert(argv.end(), args.begin(), args.end());
        PtySession pty(argv);
        EXPECT_TRUE(exited_with(pty.wait_exit(), 1));
        EXPECT_TRUE(pty.wait_screen(args[0] + "をオープンできません")) << pty.dump();
    }
}

}  // namespace
