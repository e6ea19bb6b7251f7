#!/bin/sh
# make deb-only (the package from what the set-up installed, which it does
# not run again), then the package's file list, modes, control fields and the
# files lintian would otherwise be needed for: the changelog's version, the
# copyright file against LICENSE, gzip headers without time stamps, the
# manual pages' version, the hardening of both binaries.
#
#   package_test.sh SOURCE_DIR WORK_DIR VERSION MAINTAINER
set -eu
src="$1"
work="$2"
version="$3"
maintainer="$4"

fail() { echo "package: $*"; exit 1; }

# Not the jobserver of a make that runs the tests.
unset MAKEFLAGS MFLAGS MAKELEVEL
make -C "$src" deb-only DEB_BUILD="$work" JOBS=2 > "$work.log" 2>&1 || { cat "$work.log"; fail "make deb-only failed"; }
arch=$(dpkg --print-architecture)
deb="$work/qirapos_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb"

# The file list, exactly, with owners and modes.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort > "$work/files.got"
sort > "$work/files.want" <<EOF
-rwxr-xr-x root/root ./usr/bin/qiradic
-rwxr-xr-x root/root ./usr/bin/qirapos
-rw-r--r-- root/root ./usr/share/bash-completion/completions/qiradic
-rw-r--r-- root/root ./usr/share/doc/qirapos/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/qirapos/copyright
-rw-r--r-- root/root ./usr/share/doc/qirapos/demo-listing.txt
-rw-r--r-- root/root ./usr/share/man/man1/qiradic.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/qirapos.1.gz
EOF
diff "$work/files.want" "$work/files.got" || fail "file list differs (- wanted, + got)"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = qirapos ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer: $(field Maintainer)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
# Dependencies from dpkg-shlibdeps: versioned, the C and C++ runtimes.
depends=$(field Depends)
for lib in 'libc6' 'libstdc\+\+6'; do
    echo "$depends" | grep -Eq "(^|, )$lib \(>= [0-9]" || fail "Depends lacks a versioned $lib: $depends"
done
description=$(field Description)
synopsis=$(echo "$description" | head -n 1)
[ -n "$synopsis" ] || fail "no synopsis"
extended=$(echo "$description" | tail -n +2 | grep -c '^ [^ ]') || true
[ "$extended" -ge 5 ] || fail "extended description of $extended lines"
echo "$description" | tail -n +2 | grep -qF "$synopsis" && fail "the synopsis repeated in the description"

root="$work/unpacked"
rm -rf "$root"
dpkg-deb -x "$deb" "$root"
doc="$root/usr/share/doc/qirapos"

# gzip: valid, best compression, no name and no time stamp (reproducible).
for gz in "$doc/changelog.gz" "$root/usr/share/man/man1/qirapos.1.gz" "$root/usr/share/man/man1/qiradic.1.gz"; do
    gzip -t "$gz" || fail "$gz is not gzip"
    # Bytes 3..7: flags (no FNAME) and MTIME, all zero; byte 8: 02 = best.
    header=$(od -An -tx1 -j3 -N6 "$gz" | tr -d ' \n')
    [ "$header" = 000000000002 ] || fail "$gz: header flags/time/compression $header"
done

# The changelog's latest entry is this version.
zcat "$doc/changelog.gz" > "$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] || fail "changelog is not at $version"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)" = "$maintainer" ] || fail "changelog maintainer"

# The manual pages carry the version.
for page in qirapos qiradic; do
    zcat "$root/usr/share/man/man1/$page.1.gz" | head -n 1 | grep -qF "\"qirapos $version\"" ||
        fail "$page.1 does not say qirapos $version"
done

# The copyright file: machine-readable, MIT (Expat) with LICENSE's holder and text.
cr="$doc/copyright"
head -n 1 "$cr" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"
holder=$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")
[ "$holder" = "2026 the qirapos authors" ] || fail "LICENSE holder: $holder"
grep -qx "Copyright: $holder" "$cr" || fail "copyright lacks Copyright: $holder"
[ "$(grep -c '^License: Expat$' "$cr")" = 2 ] || fail "copyright lacks the Expat licence"
# The stand-alone licence paragraph, unfolded, is LICENSE from its fifth line.
awk 'p && /^ / { s = substr($0, 2); print (s == "." ? "" : s) } /^License: Expat$/ { n++; p = (n == 2) }' "$cr" > "$work/licence"
tail -n +5 "$src/LICENSE" | diff - "$work/licence" || fail "copyright's licence text differs from LICENSE"

# Hardening: PIE, full relro with bind-now, stack protector, fortified calls.
for bin in qirapos qiradic; do
    b="$root/usr/bin/$bin"
    file "$b" | grep -q 'pie executable' || fail "$bin is not PIE"
    file "$b" | grep -q ', stripped' || fail "$bin is not stripped"
    readelf -lW "$b" | grep -q GNU_RELRO || fail "$bin has no relro"
    readelf -dW "$b" | grep -q 'BIND_NOW' || fail "$bin is not bound now"
    readelf --dyn-syms -W "$b" | grep -q '__stack_chk_fail' || fail "$bin has no stack protector"
    readelf --dyn-syms -W "$b" | grep -q '__[a-z]*printf_chk' || fail "$bin has no fortified calls"
    readelf -SW "$b" | grep -q '\.comment' && fail "$bin keeps its .comment section"
done
"$root/usr/bin/qiradic" --help > /dev/null || fail "the packaged qiradic does not run"
echo "package: $(basename "$deb"): 8 files, fields, changelog, copyright, hardening as expected"
