#!/bin/sh
# Installs what building and testing need on Debian 12, when it is missing:
# the compiler and CMake, GoogleTest, Google Benchmark, libvterm, clang (for
# the fuzz targets), the Debian package tools (dpkg-dev, file), bash-completion
# and mtools for their tests, skkdic (the SKK dictionary the import test
# reads), and the Japanese locales the terminal tests run in.
set -eu

packages="g++ cmake make pkg-config libgtest-dev libbenchmark-dev libvterm-dev clang libclang-rt-14-dev locales man-db strace tmux dpkg-dev file bash-completion mtools skkdic skkdic-extra skktools anthy mecab-ipadic"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"
    elif command -v sudo >/dev/null 2>&1; then sudo "$@"
    else echo "install-deps: need root to run: $*" >&2; return 1
    fi
}

if [ -n "$missing" ]; then
    echo "install-deps: installing$missing"
    as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq $missing >/dev/null
fi

# The Shift-JIS and EUC-JP locales of the terminal tests.
have_locale() { locale -a 2>/dev/null | grep -qi "^$1\$"; }
if ! have_locale ja_jp.sjis; then
    as_root localedef -i ja_JP -f SHIFT_JIS ja_JP.SJIS --no-warnings=ascii 2>/dev/null || \
        echo "install-deps: could not make the ja_JP.SJIS locale; its test will be skipped" >&2
fi
if ! have_locale ja_jp.eucjp; then
    as_root localedef -i ja_JP -f EUC-JP ja_JP.EUC-JP 2>/dev/null || \
        echo "install-deps: could not make the ja_JP.EUC-JP locale; its test will be skipped" >&2
fi
exit 0
