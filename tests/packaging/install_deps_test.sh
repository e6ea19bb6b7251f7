#!/bin/sh
# The set-up script with fakes for apt-get, dpkg-query, sudo, locale and
# localedef: which dpkg statuses count as present, and that apt-get is asked
# to wait for the dpkg lock that another install holds instead of failing.
# No real apt, dpkg or sudo is reached.
#
#   install_deps_test.sh SOURCE_DIR
set -eu
src="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install-deps: $*"; exit 1; }

# dpkg-query: the status of each package from a table; a package not in it
# is unknown to dpkg, as dpkg-query says with status 1.
cat > "$work/statuses" <<'EOF2'
g++ install ok installed
cmake install ok triggers-pending
make install ok triggers-awaited
pkg-config install ok half-configured
libgtest-dev install ok unpacked
libbenchmark-dev deinstall ok config-files
libvterm-dev install ok not-installed
clang install reinstreq half-installed
EOF2
cat > "$work/dpkg-query" <<EOF2
#!/bin/sh
for last; do :; done
line=\$(grep "^\$last " "$work/statuses") || { echo "dpkg-query: no packages found matching \$last" >&2; exit 1; }
printf '%s' "\${line#* }"
EOF2
# apt-get: its arguments logged; while the lock file exists it fails at once
# as the real one does, unless told to wait for it, when it waits.
cat > "$work/apt-get" <<EOF2
#!/bin/sh
echo "apt-get \$*" >> "$work/log"
case "\$*" in
    *DPkg::Lock::Timeout=*)
        while [ -e "$work/lock" ]; do sleep 0.1; done
        echo "waited" >> "$work/log" ;;
    *)
        if [ -e "$work/lock" ]; then
            echo "E: Could not get lock /var/lib/dpkg/lock-frontend" >&2
            exit 100
        fi ;;
esac
EOF2
cat > "$work/sudo" <<EOF2
#!/bin/sh
echo "sudo" >> "$work/log"
exec "\$@"
EOF2
printf '#!/bin/sh\nprintf "C\\nja_JP.sjis\\nja_JP.eucjp\\n"\n' > "$work/locale"
printf '#!/bin/sh\necho "localedef $*" >> "%s/log"\n' "$work" > "$work/localedef"
chmod +x "$work/dpkg-query" "$work/apt-get" "$work/sudo" "$work/locale" "$work/localedef"

run() {
    : > "$work/log"
    APT_GET="$work/apt-get" DPKG_QUERY="$work/dpkg-query" SUDO="$work/sudo" LOCALE="$work/locale" \
        LOCALEDEF="$work/localedef" LOCK_TIMEOUT=30 sh "$src/scripts/install-deps.sh" > "$work/out" 2>&1
}

# Another install holds the lock for a second: the set-up waits it out.
touch "$work/lock"
( sleep 1; rm -f "$work/lock" ) &
run || { cat "$work/out"; fail "the set-up failed while another install held the lock"; }
wait
grep -q "^waited$" "$work/log" || fail "apt-get did not wait for the lock: $(cat "$work/log")"
grep -q "^apt-get -o DPkg::Lock::Timeout=30 update -qq$" "$work/log" || fail "no update waiting for the lock: $(cat "$work/log")"
install=$(grep "^apt-get .* install " "$work/log") || fail "nothing installed: $(cat "$work/log")"
case "$install" in
    *"-o DPkg::Lock::Timeout=30 install -y -qq "*) ;;
    *) fail "install does not wait for the lock: $install" ;;
esac

# Installed, or unpacked with its triggers or configuration pending: present.
# Removed with its configuration kept, never installed, half-installed or
# unknown to dpkg: missing.
for p in g++ cmake make pkg-config libgtest-dev; do
    echo " $install " | grep -q " $p " && fail "$p counted as missing: $install"
done
for p in libbenchmark-dev libvterm-dev clang tmux mecab-ipadic; do
    echo " $install " | grep -q " $p " || fail "$p not counted as missing: $install"
done
grep -q "^install-deps: installing libbenchmark-dev libvterm-dev clang " "$work/out" || fail "the set-up's message: $(cat "$work/out")"
# The locales were there: none made.
grep -q "^localedef" "$work/log" && fail "made a locale that was there: $(cat "$work/log")"

# Everything present: apt is not run at all.
for p in libbenchmark-dev libvterm-dev clang libclang-rt-14-dev locales man-db strace tmux dpkg-dev file bash-completion \
         mtools skkdic skktools anthy mecab-ipadic; do
    echo "$p install ok installed" >> "$work/statuses"
done
sed -i 's/^\(libbenchmark-dev\|libvterm-dev\|clang\) .*/\1 install ok installed/' "$work/statuses"
run || { cat "$work/out"; fail "the set-up failed with everything present"; }
grep -q "apt-get" "$work/log" && fail "apt-get ran with everything present: $(cat "$work/log")"
echo "ok"
