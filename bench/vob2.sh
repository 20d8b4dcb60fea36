#!/usr/bin/env bash
# Checkout, a one-line edit and checkin of 4 KB text files through the
# repository client library and the text type manager, against git commit
# of the same edit (core.fsync=all), in one run:
#   1. CYCLES cycles (default 2000) over FILES files (default 20): time per
#      cycle, ours and git's; peak memory of each side;
#   2. stored size after VERSIONS versions (default 100) of SIZE_FILES
#      files (default 200): our containers (and, apart, the database files)
#      against the pack git gc makes.
#   3. READ_ROUNDS rounds (default 21) of one command's 1,000 consecutive
#      reads against SQLite's 1,000 reads in one read transaction (goal:
#      at most 1.5x), reported to the summary.
# Each side checks its own results (every file's latest version equals the
# last text written). Goals: ours/git at most 1.0 per cycle; peak memory at
# most git's. The size is reported.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for p in "$bin/vob2_bench" "$bin/tvlockmgr" "$bin/../lib/mgrs/text_file_delta/create_version"; do
  [ -x "$p" ] || { echo "$p not found (configure with -DTOLVANE_BENCH=ON, build vob2_bench)" >&2; exit 1; }
done
command -v git >/dev/null || { echo "git not installed" >&2; exit 1; }
cycles=${CYCLES:-2000}
files=${FILES:-20}
versions=${VERSIONS:-100}
size_files=${SIZE_FILES:-200}
work=$(mktemp -d)
name="bench_vob2_$$"
"$bin/tvlockmgr" -name "$name" &
lm=$!
trap 'kill $lm 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 200); do [ -e "/dev/shm/lockmgr_$name" ] && break; sleep 0.05; done
export LOCKMGR="$name"
# A private product home with the schema templates and the text manager.
export TOLVANE_HOME="$work/home"
mkdir -p "$TOLVANE_HOME"/{etc,lib/mgrs,log,var}
cp "$bin"/../lib/vob_db_*.dbd "$TOLVANE_HOME/lib/"
ln -s "$(cd "$bin/../lib/mgrs/text_file_delta" && pwd)" "$TOLVANE_HOME/lib/mgrs/text_file_delta"

ns() { date +%s%N; }
text_of() {  # file number: 64 lines of 64 bytes, as vob2_bench writes them
  local f=$1
  for ((i = 0; i < 64; i++)); do printf 'file %04d line %02d %-45s\n' "$f" "$i" "lorem ipsum dolor sit amet"; done
}
# One line of file f changed to carry the cycle's number n, as vob2_bench does.
edit() {  # path n
  local n=$1 p=$2 line=$(( ($1 % 64) + 1 ))
  sed -i "${line}s/^\(.\{23\}\).\{8\}/\1$(printf '%08d' "$n")/" "$p"
}

git_side() {  # dir files cycles [per-round]: a commit per cycle, or per round of all files
  local dir=$1 nf=$2 total=$3 per_round=${4:-0}
  rm -rf "$dir"; mkdir -p "$dir"; cd "$dir"
  git init -q . && git config core.fsync all && git config user.email b@e && git config user.name b
  git config gc.auto 0
  for ((f = 0; f < nf; f++)); do text_of "$f" > "f$f.txt"; done
  git add . && git commit -q -m init
  local t0 t
  t0=$(ns)
  for ((n = 0; n < total; n++)); do
    f=$((n % nf))
    edit $((n + 1)) "f$f.txt"
    if [ "$per_round" = 0 ] || [ "$f" = $((nf - 1)) ]; then git commit -q -a -m "cycle $n"; fi
  done
  t=$(( $(ns) - t0 ))
  # Results checked: HEAD holds each file as it is now.
  for ((f = 0; f < nf; f++)); do
    cmp -s <(git show "HEAD:f$f.txt") "f$f.txt" || { echo "git: f$f.txt differs" >&2; exit 3; }
  done
  cd - >/dev/null
  echo "$t"
}

echo "== $cycles cycles of checkout, one-line edit, checkin over $files files of 4 KB"
ours=$("$bin/vob2_bench" cycles "$work/ours" "$files" "$cycles")
echo "$ours" | sed 's/^/  ours: /'
ours_ms=$(echo "$ours" | awk '/^cycle_ms/ {print $2}')
ours_kb=$(echo "$ours" | awk '/^peak_kb/ {print $2}')
git_ns=$(git_side "$work/git" "$files" "$cycles")
git_ms=$(awk -v t="$git_ns" -v n="$cycles" 'BEGIN { printf "%.3f", t / n / 1e6 }')
# git's peak: one more commit of the same kind, measured.
cd "$work/git"; edit 999999 f0.txt
git_kb=$( { /usr/bin/time -f '%M' git commit -q -a -m peak; } 2>&1 | tail -1 )
cd - >/dev/null
echo "  git:  cycle_ms $git_ms"
echo "  git:  peak_kb $git_kb"
ratio=$(awk -v a="$ours_ms" -v b="$git_ms" 'BEGIN { printf "%.2f", a / b }')
echo "  ours/git per cycle: $ratio (goal <= 1.0)"
echo "  peak memory ours/git: $ours_kb KB / $git_kb KB (goal: at most git's)"

echo "== stored size after $versions versions of $size_files files"
ours=$("$bin/vob2_bench" size "$work/ours2" "$size_files" "$versions")
ours_bytes=$(echo "$ours" | awk '/^container_bytes/ {print $2}')
db_bytes=$(echo "$ours" | awk '/^db_bytes/ {print $2}')
git_side "$work/git2" "$size_files" $((size_files * versions)) 1 >/dev/null
(cd "$work/git2" && git gc -q --aggressive)
pack=$(du -sb "$work/git2/.git/objects/pack" | cut -f1)
echo "  ours: $ours_bytes bytes of containers, $db_bytes bytes of database files"
echo "  git gc pack: $pack bytes"
awk -v a="$ours_bytes" -v b="$pack" 'BEGIN { printf "  containers/pack: %.2f\n", a / b }'

echo "== one command's 1,000 reads against SQLite's 1,000 in one read transaction (${READ_ROUNDS:-21} rounds)"
"$bin/vob2_bench" reads "$work/ours3" "${files}" "${READ_ROUNDS:-21}" |
  awk '/^reads_us/ { printf "  ours %s us, SQLite %s us, ratio %s (goal <= 1.5)\n", $2, $3, $4 }'
