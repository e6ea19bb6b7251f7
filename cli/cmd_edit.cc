// qiradic edit DIC: the exact listing in $VISUAL or $EDITOR, applied in
// place when the editor ends well.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/commands.h"
#include "listing/exact.h"
#include "ops/in_place.h"
#include "platform/file.h"
#include "platform/whole_file.h"

extern char** environ;

namespace {

// Runs the editor on a file; its exit status, or -1 when it could not start.
int run_editor(const std::string& file) {
    const char* editor = getenv("VISUAL");
    if (editor == nullptr || *editor == 0) editor = getenv("EDITOR");
    if (editor == nullptr || *editor == 0) editor = "vi";
    // Through the shell, as other tools do, so that "emacs -nw" works; the
    // file name goes as an argument, never into the command text.
    const std::string command = std::string(editor) + " \"$1\"";
    const char* args[] = {"sh", "-c", command.c_str(), "sh", file.c_str(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(args), environ) != 0) return -1;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

// Writes the text through the descriptor mkstemps gave, and closes it.
bool write_text(int fd, const std::string& text) {
    const bool ok = file_write(fd, text.data(), text.size()) == text.size();
    return ::close(fd) == 0 && ok;
}

// The dictionary open for the edit, closed when it goes.
struct EditedDictionary {
    InPlace dic;
    bool open = false;
    ~EditedDictionary() {
        if (open) close_in_place();
    }
};

}  // namespace

int run_edit(int, char** argv) {
    const char* path = argv[1];
    EditedDictionary d;
    Fault fault;
    if (!(d.open = open_in_place(path, &d.dic, &fault))) return refuse_file(path, fault.reason);
    const char* tmpdir = getenv("TMPDIR");
    std::string name = std::string(tmpdir != nullptr && *tmpdir != 0 ? tmpdir : "/tmp") + "/qiradic-edit-XXXXXX.txt";
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0) return refuse_file(path, "cannot make a file to edit in: " + std::string(strerror(errno)));
    const std::string text = print_exact_listing(d.dic.layout, nullptr);
    if (!write_text(fd, text)) {
        unlink(name.c_str());
        return refuse_file(path, "cannot write the text to edit to " + name);
    }
    const int status = run_editor(name);
    if (status != 0) {
        unlink(name.c_str());
        return refuse_file(path, status < 0 ? std::string("the editor cannot be started; nothing written")
                                            : "the editor ended with status " + std::to_string(status) + "; nothing written");
    }
    // The editor may have left anything at the name: only a regular file is
    // read (a FIFO would block, a link would read some other file).
    std::string edited;
    if (!read_regular_file(name.c_str(), false, &edited)) {
        const std::string unread = errno == EINVAL || errno == ELOOP ? "no longer a regular file" : strerror(errno);
        unlink(name.c_str());  // the name is ours; a directory there stays
        return refuse_file(path, "the edited text " + name + " cannot be read (" + unread + "); nothing written");
    }
    if (edited == text) {
        unlink(name.c_str());
        say_summary(path, "no change");
        return 0;
    }
    std::string summary;
    int ranges = 0;
    fault = Fault();
    if (!apply_edited_listing(d.dic, edited, &summary, &ranges, &fault)) {
        // A write that failed says already that nothing was written.
        const std::string nothing = fault.kind == FaultKind::REFUSED ? "; nothing written" : "";
        return refuse_file(path, fault.reason + nothing + "; the edited text is kept in " + name, exit_status_of(fault.kind));
    }
    unlink(name.c_str());
    out_write(to_terminal(summary));
    say_summary(path, ranges_written(ranges));
    return 0;
}
