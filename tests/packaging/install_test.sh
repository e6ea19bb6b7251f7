#!/bin/sh
# make install DESTDIR=... puts the programs, their gzipped manual pages,
# the documents and the completion where GNUInstallDirs and bash-completion
# say, and both pages render without warnings.
set -eu
build="$1"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr/local > /dev/null
for f in bin/qirapos bin/qiradic share/man/man1/qirapos.1.gz share/man/man1/qiradic.1.gz \
         share/doc/qirapos/demo-listing.txt share/doc/qirapos/copyright share/doc/qirapos/changelog.gz \
         share/bash-completion/completions/qiradic; do
    [ -f "$stage/usr/local/$f" ] || { echo "missing /usr/local/$f"; exit 1; }
done
"$stage/usr/local/bin/qiradic" --help > /dev/null
if ! command -v man > /dev/null; then
    echo "man is not installed (the test command installs man-db)"; exit 1
fi
for page in qirapos qiradic; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -P cat --warnings -l "$stage/usr/local/share/man/man1/$page.1.gz" 2>&1 > /dev/null)
    [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
    LC_ALL=C.UTF-8 MANWIDTH=80 man -P cat -l "$stage/usr/local/share/man/man1/$page.1.gz" > "$stage/$page.txt"
    for section in "EXIT STATUS" EXAMPLES; do
        grep -q "^$section" "$stage/$page.txt" || { echo "$page.1 has no $section"; exit 1; }
    done
    # The example builds from the installed demo listing, and prints what the
    # page says it prints.
    listing=/usr/local/share/doc/qirapos/demo-listing.txt
    example=$(grep -A1 "\$ qiradic build $listing " "$stage/$page.txt" | sed 's/^ *//') ||
        { echo "$page.1: no example building from $listing"; exit 1; }
    out=$(echo "$example" | sed -n '1s/.* //p')
    (cd "$stage" && "$stage/usr/local/bin/qiradic" build "$stage$listing" "$out" 2> "$stage/said")
    [ "$(cat "$stage/said")" = "$(echo "$example" | sed -n 2p)" ] ||
        { echo "$page.1: the example says '$(echo "$example" | sed -n 2p)', qiradic said '$(cat "$stage/said")'"; exit 1; }
done
echo "install: 2 programs, 2 pages, 3 documents and the completion in place, pages render cleanly"
