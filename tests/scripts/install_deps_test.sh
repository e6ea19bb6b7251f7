#!/bin/sh
# The set-up script with fakes for apt-get, dpkg-query, sudo and the locale
# commands (it takes them from APT_GET, DPKG_QUERY, SUDO, LOCALE, LOCALEDEF),
# so that no real apt or sudo is ever reached: which statuses count as
# present, what it installs, and that it waits for the dpkg lock another
# install holds instead of failing.
#
#   install_deps_test.sh SOURCE_DIR
set -eu
src="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install-deps: $*"; exit 1; }

# dpkg-query -W -f='${Status}' PKG: the status kept in $work/status/PKG, or
# unknown to dpkg when there is none.
cat > "$work/dpkg-query" <<'FAKE'
#!/bin/sh
for last; do :; done
[ -f "$FAKE/status/$last" ] || { echo "dpkg-query: no packages found matching $last" >&2; exit 1; }
printf '%s' "$(cat "$FAKE/status/$last")"
FAKE
# apt-get: logs its arguments.  While $FAKE/lock exists another install holds
# the dpkg lock: without -o DPkg::Lock::Timeout=N it fails at once as apt
# does, with it it waits up to N seconds for the lock to go.
cat > "$work/apt-get" <<'FAKE'
#!/bin/sh
echo "$*" >> "$FAKE/apt.log"
timeout=0
prev=""
for a; do
    [ "$prev" = -o ] && case "$a" in DPkg::Lock::Timeout=*) timeout=${a#DPkg::Lock::Timeout=} ;; esac
    prev="$a"
done
waited=0
while [ -e "$FAKE/lock" ]; do
    if [ "$waited" -ge "$timeout" ]; then
        echo "E: Could not get lock /var/lib/dpkg/lock-frontend" >&2
        exit 100
    fi
    sleep 1
    waited=$((waited + 1))
done
[ "$waited" -gt 0 ] && echo "waited $waited" >> "$FAKE/apt.log"
exit 0
FAKE
cat > "$work/sudo" <<'FAKE'
#!/bin/sh
echo "$*" >> "$FAKE/sudo.log"
exec "$@"
FAKE
# Both locales are there: localedef is never run.
printf '#!/bin/sh\nprintf "C\\nja_JP.sjis\\nja_JP.eucjp\\n"\n' > "$work/locale"
printf '#!/bin/sh\necho "$*" >> "$FAKE/localedef.log"\n' > "$work/localedef"
chmod +x "$work/dpkg-query" "$work/apt-get" "$work/sudo" "$work/locale" "$work/localedef"

packages=$(sed -n 's/^packages="\(.*\)"$/\1/p' "$src/scripts/install-deps.sh")
[ -n "$packages" ] || fail "no package list in the script"

# Runs the set-up with every package in the status $1, the packages after it
# in the status given as PKG=STATUS; its status and output in $work/run.*.
setup() {
    rm -rf "$work/status" "$work/apt.log" "$work/sudo.log" "$work/localedef.log"
    mkdir -p "$work/status"
    all="$1"
    shift
    for p in $packages; do echo "$all" > "$work/status/$p"; done
    for pair; do
        if [ "${pair#*=}" = unknown ]; then rm -f "$work/status/${pair%%=*}"
        else echo "${pair#*=}" > "$work/status/${pair%%=*}"
        fi
    done
    set +e
    FAKE="$work" APT_GET="$work/apt-get" DPKG_QUERY="$work/dpkg-query" SUDO="$work/sudo" LOCALE="$work/locale" \
        LOCALEDEF="$work/localedef" LOCK_TIMEOUT=20 sh "$src/scripts/install-deps.sh" > "$work/run.out" 2>&1
    echo $? > "$work/run.status"
    set -e
}

# Present, whatever dpkg is doing with it: nothing is installed.
for status in "install ok installed" "install ok triggers-pending" "install ok triggers-awaited" \
    "install ok half-configured" "install ok unpacked" "hold ok installed"; do
    setup "$status"
    [ "$(cat "$work/run.status")" = 0 ] || fail "status \"$status\": exit $(cat "$work/run.status"): $(cat "$work/run.out")"
    [ ! -e "$work/apt.log" ] || fail "status \"$status\" taken as missing: apt-get $(cat "$work/apt.log")"
done
[ ! -e "$work/localedef.log" ] || fail "localedef ran with both locales there"

# Missing: never installed, removed with its configuration kept, unknown.
setup "install ok installed" tmux="deinstall ok config-files" skkdic="unknown ok not-installed" mtools=unknown
[ "$(cat "$work/run.status")" = 0 ] || fail "exit $(cat "$work/run.status"): $(cat "$work/run.out")"
grep -q "^-o DPkg::Lock::Timeout=20 update -qq$" "$work/apt.log" || fail "no update with the lock wait: $(cat "$work/apt.log")"
grep -q "^-o DPkg::Lock::Timeout=20 install -y -qq tmux mtools skkdic$" "$work/apt.log" ||
    fail "not installed as wanted: $(cat "$work/apt.log")"
grep -q "installing tmux mtools skkdic" "$work/run.out" || fail "does not say what it installs: $(cat "$work/run.out")"
if [ "$(id -u)" = 0 ]; then
    [ ! -e "$work/sudo.log" ] || fail "sudo used by root: $(cat "$work/sudo.log")"
else
    grep -q "apt-get -o DPkg::Lock::Timeout=20 update" "$work/sudo.log" || fail "apt-get not through sudo"
fi

# Another install holds the dpkg lock for two seconds: the set-up waits for
# it and then installs.
touch "$work/lock"
( sleep 2; rm -f "$work/lock" ) &
setup "install ok installed" tmux="deinstall ok config-files"
wait
[ "$(cat "$work/run.status")" = 0 ] || fail "failed on the lock: $(cat "$work/run.out")"
grep -q "^waited [1-9]" "$work/apt.log" || fail "did not wait for the lock: $(cat "$work/apt.log")"
grep -q "install -y -qq tmux$" "$work/apt.log" || fail "not installed after the wait: $(cat "$work/apt.log")"

# The fake itself fails on a held lock without the wait, as apt-get does.
touch "$work/lock"
if FAKE="$work" "$work/apt-get" install -y tmux 2>/dev/null; then fail "the fake apt-get took a held lock"; fi
rm -f "$work/lock"
echo "install-deps: ok"
