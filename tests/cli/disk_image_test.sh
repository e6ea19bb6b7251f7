#!/bin/sh
# The README's way in and out of a disk image, on images made here with
# mtools: an Anex86-style hard-disk image (a 4096-byte header, a PC-98
# partition table in the disk's second sector, the FAT partition from
# cylinder 1) and a 1.2 MB PC-98 floppy image.  The README's block that finds
# OFFSET runs as written; the dictionary comes out byte for byte, a change
# goes back, and nothing of the image outside the file changes.
#
#   disk_image_test.sh SOURCE_DIR QIRADIC
set -eu
src="$1"
qiradic="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "disk image: $*"; exit 1; }

# Little-endian numbers as bytes.
bytes() {  # VALUE WIDTH
    v=$1 n=$2
    while [ "$n" -gt 0 ]; do
        printf "\\$(printf %03o $((v & 255)))"
        v=$((v >> 8)) n=$((n - 1))
    done
}
zeros() { head -c "$1" /dev/zero; }

"$qiradic" build "$src/demo/demo.txt" QIRA.DIC 2> /dev/null
cp QIRA.DIC original.dic

# The disk: 10 cylinders of 8 heads, 17 sectors of 512 bytes.
heads=8 sectors=17 size=512 cylinders=10
cylinder_bytes=$((heads * sectors * size))
{
    # The emulator's header: 0, type, header length, disk size, geometry.
    bytes 0 4; bytes 0 4; bytes 4096 4; bytes $((cylinders * cylinder_bytes)) 4
    bytes $size 4; bytes $sectors 4; bytes $heads 4; bytes $cylinders 4
    zeros $((4096 - 32))
    # Cylinder 0: the IPL sector, then the partition table.  The entry:
    # active, system, 2 bytes, IPL S/H/C, start S/H/C, end S/H/C, name.
    zeros $size
    printf '\240\241'; zeros 2
    bytes 0 1; bytes 0 1; bytes 1 2
    bytes 0 1; bytes 0 1; bytes 1 2
    bytes $((sectors - 1)) 1; bytes $((heads - 1)) 1; bytes $((cylinders - 1)) 2
    printf 'MS-DOS 3.30     '
    zeros $((cylinder_bytes - size - 32))
} > disk.hdi
# The partition: cylinders 1-9, a FAT file system with the dictionary.
mformat -C -i part.img -t $((cylinders - 1)) -h $heads -s $sectors -H $((heads * sectors)) ::
mcopy -i part.img QIRA.DIC ::QIRA.DIC
cat part.img >> disk.hdi
cp disk.hdi disk.before
# Only the right offset reads: at 0 there is the emulator's header.
mdir -i disk.hdi@@0 :: > /dev/null 2>&1 && fail "a file system at offset 0"

# The README's block, as it stands there.
awk '/runs this block/ { on = 1; next } on && /^```sh/ { next } on && /^```/ { exit } on { print }' \
    "$src/README.md" > offset.sh
[ -s offset.sh ] || fail "no offset block in the README"
offset=$(sh offset.sh)
[ "$offset" = $((4096 + cylinder_bytes)) ] || fail "the README's block gives $offset"
grep -qF 'mcopy -i IMAGE@@OFFSET ::QIRA.DIC .' "$src/README.md" || fail "README lacks the copy out"
grep -qF 'mcopy -o -i IMAGE@@OFFSET QIRA.DIC ::' "$src/README.md" || fail "README lacks the copy back"

# round_trip IMAGE OFFSET: out, byte for byte; changed; back; out again.
round_trip() {
    img=$1 at=$2
    rm -rf out && mkdir out
    (cd out && mcopy -i "../$img@@$at" ::QIRA.DIC .)
    cmp original.dic out/QIRA.DIC || fail "$img: the dictionary came out changed"
    "$qiradic" set out/QIRA.DIC あき 1 20 70 > /dev/null
    cp out/QIRA.DIC changed.dic
    cmp -s original.dic changed.dic && fail "$img: set changed nothing"
    (cd out && mcopy -o -i "../$img@@$at" QIRA.DIC ::)
    rm -rf again && mkdir again
    (cd again && mcopy -i "../$img@@$at" ::QIRA.DIC .)
    cmp changed.dic again/QIRA.DIC || fail "$img: the change did not go back"
}

round_trip disk.hdi "$offset"
[ "$(wc -c < disk.hdi)" = "$(wc -c < disk.before)" ] || fail "disk.hdi changed its size"
cmp -n "$offset" disk.hdi disk.before || fail "the header or the partition table changed"

# A PC-98 2HD floppy: 77 cylinders, 2 heads, 8 sectors of 1024 bytes.
mformat -C -i floppy.hdm -t 77 -h 2 -s 8 -S 3 ::
mcopy -i floppy.hdm QIRA.DIC ::QIRA.DIC
round_trip floppy.hdm 0
echo "disk image: in and out of a hard-disk image at $offset and a floppy at 0"
