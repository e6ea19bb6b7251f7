#!/bin/sh
# Installs what building and testing need on Debian 12, when it is missing:
# the compiler and CMake, GoogleTest, Google Benchmark, libvterm, clang (for
# the fuzz targets), the Debian package tools (dpkg-dev, file), bash-completion
# and mtools for their tests, skkdic, skktools, anthy and mecab-ipadic (the
# other input methods' words the import tests and the benchmarks read), and
# the Japanese locales the terminal tests run in.  The only place that
# installs: no test and no other script runs apt.
#
# A package counts as present once dpkg has unpacked it, also while dpkg
# still configures it or runs its triggers (another install under way);
# apt-get waits for the dpkg lock instead of failing at once.
#
# The commands come from the environment, for the test that runs this with
# fakes: APT_GET, DPKG_QUERY, SUDO, LOCALE, LOCALEDEF; LOCK_TIMEOUT is how
# long apt-get waits for the lock, in seconds.
set -eu

APT_GET="${APT_GET:-apt-get}"
DPKG_QUERY="${DPKG_QUERY:-dpkg-query}"
SUDO="${SUDO:-sudo}"
LOCALE="${LOCALE:-locale}"
LOCALEDEF="${LOCALEDEF:-localedef}"
LOCK_TIMEOUT="${LOCK_TIMEOUT:-600}"

packages="g++ cmake make pkg-config libgtest-dev libbenchmark-dev libvterm-dev clang libclang-rt-14-dev locales man-db strace tmux dpkg-dev file bash-completion mtools skkdic skktools anthy mecab-ipadic"

# Present: the status word (the third of "want error status") says dpkg has
# the package's files in place.
present() {
    status=$($DPKG_QUERY -W -f='${Status}' "$1" 2>/dev/null) || return 1
    case "${status##* }" in
        installed|triggers-pending|triggers-awaited|half-configured|unpacked) return 0 ;;
        *) return 1 ;;
    esac
}

missing=""
for p in $packages; do
    present "$p" || missing="$missing $p"
done

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"
    elif command -v "$SUDO" >/dev/null 2>&1; then "$SUDO" "$@"
    else echo "install-deps: need root to run: $*" >&2; return 1
    fi
}

if [ -n "$missing" ]; then
    echo "install-deps: installing$missing"
    as_root "$APT_GET" -o DPkg::Lock::Timeout="$LOCK_TIMEOUT" update -qq
    as_root env DEBIAN_FRONTEND=noninteractive "$APT_GET" -o DPkg::Lock::Timeout="$LOCK_TIMEOUT" install -y -qq $missing >/dev/null
fi

# The Shift-JIS and EUC-JP locales of the terminal tests.
have_locale() { $LOCALE -a 2>/dev/null | grep -qi "^$1\$"; }
if ! have_locale ja_jp.sjis; then
    as_root "$LOCALEDEF" -i ja_JP -f SHIFT_JIS ja_JP.SJIS --no-warnings=ascii 2>/dev/null || \
        echo "install-deps: could not make the ja_JP.SJIS locale; its test will be skipped" >&2
fi
if ! have_locale ja_jp.eucjp; then
    as_root "$LOCALEDEF" -i ja_JP -f EUC-JP ja_JP.EUC-JP 2>/dev/null || \
        echo "install-deps: could not make the ja_JP.EUC-JP locale; its test will be skipped" >&2
fi
exit 0
