#!/bin/sh
# Installs what building and testing need on Debian 12, when it is missing:
# the compiler and CMake, GoogleTest, Google Benchmark, libvterm, clang (for
# the fuzz targets), the Debian package tools (dpkg-dev, file), bash-completion
# and mtools for their tests, skkdic and skktools (the SKK dictionary the
# import test reads), anthy, mecab-ipadic (the benchmarks' word lists), and
# the Japanese locales the terminal tests run in.  It is the one place that
# installs anything: no test and no other script runs apt.
#
# A package counts as present once dpkg has unpacked it, even while its
# triggers or its configuration are pending (another install running, such
# as the unattended upgrades of a fresh machine's boot).  apt-get waits for
# the dpkg lock instead of failing at once.
#
# The commands come from variables, so that a test can point them at fakes:
#   APT_GET     (apt-get)          DPKG_QUERY  (dpkg-query)
#   SUDO        (sudo, when not root; empty: refuse to run as another user)
#   LOCALE      (locale)           LOCALEDEF   (localedef)
#   LOCK_TIMEOUT  seconds to wait for the dpkg lock (600)
set -eu

APT_GET=${APT_GET:-apt-get}
DPKG_QUERY=${DPKG_QUERY:-dpkg-query}
LOCALE=${LOCALE:-locale}
LOCALEDEF=${LOCALEDEF:-localedef}
LOCK_TIMEOUT=${LOCK_TIMEOUT:-600}
if [ -z "${SUDO+set}" ]; then
    if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else SUDO=; fi
fi

packages="g++ cmake make pkg-config libgtest-dev libbenchmark-dev libvterm-dev clang libclang-rt-14-dev locales man-db strace tmux dpkg-dev file bash-completion mtools skkdic skktools anthy mecab-ipadic"

# Whether dpkg's status of the package says its files are in place.
present() {
    status=$($DPKG_QUERY -W -f='${Status}' "$1" 2>/dev/null) || return 1
    case "$status" in
        *" installed" | *" triggers-pending" | *" triggers-awaited" | *" half-configured" | *" unpacked") return 0 ;;
        *) return 1 ;;
    esac
}

missing=""
for p in $packages; do
    present "$p" || missing="$missing $p"
done

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"
    elif [ -n "$SUDO" ]; then $SUDO "$@"
    else echo "install-deps: need root to run: $*" >&2; return 1
    fi
}

if [ -n "$missing" ]; then
    echo "install-deps: installing$missing"
    lock="-o DPkg::Lock::Timeout=$LOCK_TIMEOUT"
    as_root $APT_GET $lock update -qq
    as_root env DEBIAN_FRONTEND=noninteractive $APT_GET $lock install -y -qq $missing >/dev/null
fi

# The Shift-JIS and EUC-JP locales of the terminal tests.
have_locale() { $LOCALE -a 2>/dev/null | grep -qi "^$1\$"; }
if ! have_locale ja_jp.sjis; then
    as_root $LOCALEDEF -i ja_JP -f SHIFT_JIS ja_JP.SJIS --no-warnings=ascii 2>/dev/null || \
        echo "install-deps: could not make the ja_JP.SJIS locale; its test will be skipped" >&2
fi
if ! have_locale ja_jp.eucjp; then
    as_root $LOCALEDEF -i ja_JP -f EUC-JP ja_JP.EUC-JP 2>/dev/null || \
        echo "install-deps: could not make the ja_JP.EUC-JP locale; its test will be skipped" >&2
fi
exit 0
