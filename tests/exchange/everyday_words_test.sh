#!/bin/sh
# The fitted dictionaries of the README's routes keep the words people use:
# of about 100 everyday words of every class (made from general knowledge,
# not from the sources' order), at least 95% must be in the dictionary that
# `import` then `build --fit` make from mecab-ipadic, and from SKK-JISYO.L
# ranked by SKK-JISYO.S, .M and .ML.  SKK files verbs and adjectives only
# among its okuri-ari entries, which import leaves out, and has no entries
# for words written in kana alone: its share is counted over the other words.
#   tests/exchange/everyday_words_test.sh QIRADIC
set -eu
qiradic="$1"
ipadic=/usr/share/mecab/dic/ipadic
skk=/usr/share/skk
threshold=95
for f in "$ipadic/Noun.csv" "$skk/SKK-JISYO.L" "$skk/SKK-JISYO.S" "$skk/SKK-JISYO.M" "$skk/SKK-JISYO.ML"; do
    if [ ! -f "$f" ]; then
        echo "$f is not installed (scripts/install-deps.sh installs mecab-ipadic, skkdic and skkdic-extra)"
        exit 77
    fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "everyday words: $*"; exit 1; }

# READING WORD CLASS: n noun, p pronoun, v verb, a adjective (both as their
# stem), d adverb, j adjectival noun, o other; a word in kana alone is
# written as its reading.
cat > "$tmp/words" <<'WORDS'
みず 水 n
やま 山 n
かわ 川 n
き 木 n
そら 空 n
うみ 海 n
くるま 車 n
くに 国 n
ひと 人 n
にほん 日本 n
いえ 家 n
はな 花 n
あめ 雨 n
ゆき 雪 n
て 手 n
め 目 n
くち 口 n
あし 足 n
あたま 頭 n
こころ 心 n
じかん 時間 n
きょう 今日 n
あした 明日 n
まいにち 毎日 n
がっこう 学校 n
せんせい 先生 n
ともだち 友達 n
でんわ 電話 n
でんしゃ 電車 n
えき 駅 n
みち 道 n
みせ 店 n
ほん 本 n
なまえ 名前 n
ことば 言葉 n
しごと 仕事 n
かいしゃ 会社 n
びょういん 病院 n
りょうり 料理 n
てんき 天気 n
いぬ 犬 n
ねこ 猫 n
さかな 魚 n
あさ 朝 n
よる 夜 n
はる 春 n
なつ 夏 n
ふゆ 冬 n
こども 子供 n
はは 母 n
せかい 世界 n
もんだい 問題 n
べんきょう 勉強 n
しつもん 質問 n
わたし 私 p
かれ 彼 p
かのじょ 彼女 p
だれ 誰 p
なに 何 p
じぶん 自分 p
あなた あなた p
これ これ p
か 書 v
み 見 v
たべ 食べ v
い 言 v
で 出 v
し 知 v
あ 会 v
つく 作 v
た 立 v
よ 読 v
はな 話 v
き 聞 v
おも 思 v
つか 使 v
ま 待 v
か 買 v
かえ 帰 v
ある 歩 v
はたら 働 v
ね 寝 v
も 持 v
やす 休 v
たか 高 a
やす 安 a
あたらし 新し a
ふる 古 a
おおき 大き a
ちいさ 小さ a
なが 長 a
はや 早 a
しろ 白 a
たのし 楽し a
さむ 寒 a
しずか 静か j
げんき 元気 j
たいせつ 大切 j
べんり 便利 j
かんたん 簡単 j
すこし 少し d
かならず 必ず d
たぶん 多分 d
ときどき 時々 d
とても とても d
しかし しかし o
この この o
WORDS
total=$(wc -l < "$tmp/words")
[ "$total" -ge 100 ] || fail "only $total words in the list"

# share ROUTE DUMP SKIP_CLASSES: the share of the list's words (outside the
# classes given) that the dump holds, a word in kana alone as @hira.
share() {
    awk -v route="$1" -v skip="$3" -v threshold="$threshold" -F'\t' '
        FNR == NR { held[$1 "\t" $2] = 1; next }
        { split($0, f, " "); if (index(skip, f[3]) || (skip != "" && f[1] == f[2])) next
          n++; w = f[1] == f[2] ? "@hira" : f[2]
          if ((f[1] "\t" w) in held) kept++; else missed = missed " " f[1] "/" f[2] }
        END { printf "%s: %d of %d everyday words kept (%d%%);%s\n", route, kept, n, 100 * kept / n,
                     missed == "" ? " none missed" : " missed:" missed
              exit (100 * kept < threshold * n) }' "$2" "$tmp/words"
}

"$qiradic" import --format ipadic "$ipadic" > "$tmp/ipadic.txt" 2> "$tmp/ipadic.log" || fail "ipadic import: $(tail -3 "$tmp/ipadic.log")"
"$qiradic" build --fit "$tmp/ipadic.txt" "$tmp/IPADIC.DIC" 2> "$tmp/ipadic.fit" || fail "ipadic build --fit: $(cat "$tmp/ipadic.fit")"
"$qiradic" dump --words "$tmp/IPADIC.DIC" > "$tmp/ipadic.dump"
share ipadic "$tmp/ipadic.dump" "" || fail "fewer than $threshold% from ipadic"

"$qiradic" import --format skk --rank-with "$skk/SKK-JISYO.S" --rank-with "$skk/SKK-JISYO.M" \
    --rank-with "$skk/SKK-JISYO.ML" "$skk/SKK-JISYO.L" > "$tmp/skk.txt" 2> "$tmp/skk.log" || fail "skk import: $(tail -3 "$tmp/skk.log")"
"$qiradic" build --fit "$tmp/skk.txt" "$tmp/SKK.DIC" 2> "$tmp/skk.fit" || fail "skk build --fit: $(cat "$tmp/skk.fit")"
"$qiradic" dump --words "$tmp/SKK.DIC" > "$tmp/skk.dump"
share skk "$tmp/skk.dump" "va" || fail "fewer than $threshold% from SKK"
