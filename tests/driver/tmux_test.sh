#!/bin/sh
# Smoke test in a second real terminal emulator, tmux: the program's screens
# in Japanese on the alternate screen, the highlight's colour, the prompt's
# line editing, and the shell's screen back at the end.
set -eu
qirapos="$1"
qiradic="$2"
command -v tmux > /dev/null || { echo "tmux is not installed (the test command installs it)"; exit 1; }
dir=$(mktemp -d)
sock="$dir/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
printf 'かな\t@hira\t00\t01\nかな\t仮名\t05\t20 21\n' > "$dir/words.txt"
"$qiradic" build "$dir/words.txt" "$dir/QIRA.DIC" 2> /dev/null

t() { tmux -S "$sock" "$@"; }
# Waits until the pane shows the text (fixed string), for up to 5 seconds.
wait_for() {
    i=0
    while ! t capture-pane -p -t q | grep -qF -- "$1"; do
        i=$((i + 1))
        [ $i -lt 100 ] || { echo "never shown: $1"; t capture-pane -p -t q; exit 1; }
        sleep 0.05
    done
}

t -f /dev/null new-session -d -s q -x 80 -y 25 "LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c 'echo shell-before; $qirapos $dir/QIRA.DIC; echo status=\$?; sleep 30'"
t set-option -t q escape-time 10 > /dev/null
wait_for "読み？"
[ "$(t display-message -p -t q '#{alternate_on}')" = 1 ] || { echo "not on the alternate screen"; exit 1; }
t capture-pane -p -t q | grep -qF "ＱＩＲＡ品詞変更プログラム" || { echo "no title"; exit 1; }
t send-keys -t q "かな" Enter
wait_for " 1:かな   2:仮名"
t send-keys -t q 2 Enter
wait_for "単語？ 仮名"
# The highlight is black on yellow.
t capture-pane -p -e -t q | grep -F "仮名" | grep -q "43m" || { echo "no highlight colour"; t capture-pane -p -e -t q; exit 1; }
t send-keys -t q Enter
wait_for "品詞：[名詞20][名形21]"
t send-keys -t q Escape
wait_for "＜かな＞"
t send-keys -t q Escape
wait_for "読み？"
# The prompt's own line editing, with the keys as tmux sends them.
t send-keys -t q "さくら" C-u "かな" Left Left x End
wait_for "読み？ xかな"
[ "$(t capture-pane -p -t q | grep -F "読み？")" = "読み？ xかな" ] || { echo "the prompt's row is not the line"; t capture-pane -p -t q; exit 1; }
t send-keys -t q C-u sakura F6
wait_for "読み？ さくら"
t send-keys -t q C-u Enter
wait_for "status=0"
[ "$(t display-message -p -t q '#{alternate_on}')" = 0 ] || { echo "still on the alternate screen"; exit 1; }
t capture-pane -p -t q | grep -qF "shell-before" || { echo "the shell's screen did not come back"; exit 1; }
echo "tmux: screens, colours and restore as expected"
