#!/usr/bin/env bash
# Relocation and repository checks through tolvtool against svnadmin, in one
# run, every result checked:
#   relocate of a folder of FILES files (default 2,000) with VERSIONS
#   versions each (default 20) into another repository, against
#   `svnadmin dump | svndumpfilter include /src | svnadmin load` of the same
#   history (VERSIONS revisions over FILES files);
#   the same relocation killed once half its files are copied, its rerun
#   (which takes the stopped run up) timed against the full relocation,
#   every round's runs starting again from the same filled and stopped
#   state on a synced, settled file system;
#   checkvob -hlinks (every element named) and checkvob -global on a
#   repository of ELEMS elements (default 20,000) with HLINKS hyperlinks
#   (default 100,000), against `svnadmin verify` of a repository of as many
#   files carrying as many properties; ROUNDS rounds each (default 3), ours
#   and svn alternating, medians reported (for the resumed relocation, the
#   median of the rounds' ratios and their range).
# The checks' peak memory is also taken on ELEMS/10 elements, to show how it
# grows with the repository, and the relocation's on FILES/10 files.  Goal: time ratio at most 1.0 for both, the
# resumed relocation at most 0.6 of the full one; memory flat in objects.
# Runs the programs of the bench build in $TOLVANE_BIN under a private
# product home; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in tolvtool relocate_fill tvlockmgr tvdb; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in svnadmin svndumpfilter svnlook /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench relocate: $tool is missing" >&2; exit 1; }
done
files=${FILES:-2000}
versions=${VERSIONS:-20}
elems=${ELEMS:-20000}
hlinks=${HLINKS:-100000}
rounds=${ROUNDS:-3}
small=$((elems / 10))

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home relocate
mkdir -p "$home/bin" "$home/lib/mgrs" "$home/etc/magic"
ln -s "$bin/tvdb" "$home/bin/tvdb"
for m in text_file_delta binary_delta; do
  ln -s "$(cd "$bin/../lib/mgrs/$m" && pwd)" "$home/lib/mgrs/$m"
done
cp "$bin/../etc/magic/default.magic" "$home/etc/magic/"
fail() { echo "bench relocate: $*" >&2; exit 1; }

# svn dumps.  history: VERSIONS revisions, each adding a line to every file
# of /src.  links: one revision of N empty files in 100 folders, each with
# P/N properties naming other files.
svn_dump() {  # history FILES VERSIONS | links N P
  awk -v kind="$1" -v a="$2" -v b="$3" '
    function props(s) { return s "PROPS-END\n" }
    function kv(k, v) { return "K " length(k) "\n" k "\nV " length(v) "\n" v "\n" }
    function rev(n,   p) {
      p = props(kv("svn:log", "r" n) kv("svn:author", "bench") kv("svn:date", "2026-01-01T00:00:00.000000Z"))
      printf "Revision-number: %d\nProp-content-length: %d\nContent-length: %d\n\n%s\n", n, length(p), length(p), p
    }
    function dir(path,   p) {
      p = props("")
      printf "Node-path: %s\nNode-kind: dir\nNode-action: add\nProp-content-length: %d\nContent-length: %d\n\n%s\n\n", path, length(p), length(p), p
    }
    BEGIN {
      printf "SVN-fs-dump-format-version: 2\n\n"
      p0 = props("")
      r0 = props(kv("svn:date", "2026-01-01T00:00:00.000000Z"))
      printf "Revision-number: 0\nProp-content-length: %d\nContent-length: %d\n\n%s\n", length(r0), length(r0), r0
      if (kind == "history") {
        for (v = 1; v <= b; v++) {
          rev(v)
          if (v == 1) dir("src")
          for (f = 0; f < a; f++) {
            text[f] = text[f] "file " f " version " v "\n"
            t = text[f]
            if (v == 1) {
              printf "Node-path: src/f%d.c\nNode-kind: file\nNode-action: add\nProp-content-length: %d\nText-content-length: %d\nContent-length: %d\n\n%s%s\n", f, length(p0), length(t), length(p0) + length(t), p0, t
            } else {
              printf "Node-path: src/f%d.c\nNode-kind: file\nNode-action: change\nText-content-length: %d\nContent-length: %d\n\n%s\n", f, length(t), length(t), t
            }
          }
        }
      } else {
        rev(1)
        for (d = 0; d < 100; d++) dir("d" d)
        per = int(b / a)
        for (i = 0; i < a; i++) {
          s = ""
          for (k = 1; k <= per; k++) { t = (i + k * 7919) % a; s = s kv("ref" k, "d" (t % 100) "/e" t ".c") }
          pr = props(s)
          printf "Node-path: d%d/e%d.c\nNode-kind: file\nNode-action: add\nProp-content-length: %d\nText-content-length: 0\nContent-length: %d\n\n%s\n\n", i % 100, i, length(pr), length(pr), pr
        }
      }
    }'
}

row() {  # WORKLOAD ROUND OURS PEER UNIT
  if [ -n "${BENCH_RESULTS:-}" ]; then echo "relocate,$1,svnadmin,$2,$3,$4,$5,yes" >>"$BENCH_RESULTS"; fi
}
line() {  # LABEL OURS-S OURS-KB PEER-S PEER-KB
  awk -v w="$1" -v os="$2" -v ok="$3" -v gs="$4" -v gk="$5" 'BEGIN {
    printf "%-34s ours %8.3f s %8d KiB   svn %8.3f s %8d KiB   time ratio %6.2f\n",
      w, os, ok, gs, gk, (gs > 0 ? os / gs : 0) }'
}

# ---- relocation ----
# Both trees are filled, and the second one's relocation stopped half way,
# before anything is timed.  What that leaves is kept aside, and every
# round starts each timed run from it again: the full relocation, the
# resumed one and svn's in turns (the order changing each round), each on
# a synced, settled file system with a lock manager of its own whose first
# opens are done untimed, so each run starts from the same state and the
# machine's swings fall on both sides alike.
settle() { sync; sleep "${SETTLE:-3}"; }
echo "bench relocate: filling $files files of $versions versions" >&2
"$bin/relocate_fill" tree "$home/var/a.vbs" /vobs/a "$files" "$versions" >"$work/fill_tree"
"$bin/relocate_fill" mkview "$home/var/cv.vws" cv "$work/ws" $'load /a\nload /a_dst'
svn_dump history "$files" "$versions" >"$work/history.dump"
svnadmin create "$work/svn_src"
svnadmin load -q --no-flush-to-disk "$work/svn_src" <"$work/history.dump"
rm -f "$work/history.dump"

# A second copy of the tree in its own view: its relocation is killed once
# more than half the files have been copied; the rerun that completes it is
# timed against the full relocation.
echo "bench relocate: filling a second tree to stop half way" >&2
"$bin/relocate_fill" tree "$home/var/b.vbs" /vobs/b "$files" "$versions" >"$work/fill_tree_b"
"$bin/relocate_fill" mkview "$home/var/cv2.vws" cv2 "$work/ws2" $'load /b\nload /b_dst'
half=$((files / 2))
settle
(cd "$work/ws2/b" && exec "$bin/tolvtool" relocate -force src ../b_dst >"$work/stopped.out" 2>&1) &
stopped=$!
killed=no
while kill -0 "$stopped" 2>/dev/null; do
  if [ "$(grep -c '^Created "src/f' "$work/stopped.out" || true)" -gt "$half" ]; then
    kill -KILL "$stopped"
    killed=yes
    break
  fi
  sleep 0.05
done
wait "$stopped" 2>/dev/null || true
[ "$killed" = yes ] || fail "the relocation to stop ended before half way"
mkdir "$work/kept"
cp -a "$home/var" "$work/ws" "$work/ws2" "$work/kept/"

restore() {
  rm -rf "$home/var" "$work/ws" "$work/ws2"
  cp -a "$work/kept/var" "$home/"
  cp -a "$work/kept/ws" "$work/kept/ws2" "$work/"
}
# Runs a relocation from what was kept under a lock manager of its own.
relocation() {  # LABEL FOLDER TARGET DB...
  local label=$1 dir=$2 target=$3 name="bench_relocate_${$}_$1" lm db
  shift 3
  restore
  "$bin/tvlockmgr" -name "$name" &
  lm=$!
  for _ in $(seq 200); do [ -e "/dev/shm/lockmgr_$name" ] && break; sleep 0.05; done
  for db in "$@"; do
    LOCKMGR=$name "$bin/tvdb" check "$home/var/$db/db/vob_db.dbd" "$home/var/$db/db" >/dev/null ||
      { kill "$lm"; fail "tvdb check of $db before the $label run"; }
  done
  settle
  (cd "$dir" && export LOCKMGR=$name && timed "$label" "$work/$label.out" \
    "$bin/tolvtool" relocate -force src "$target") || { kill "$lm"; exit 1; }
  for db in "$@"; do
    LOCKMGR=$name "$bin/tvdb" check "$home/var/$db/db/vob_db.dbd" "$home/var/$db/db" >/dev/null ||
      { kill "$lm"; fail "tvdb check of $db after the $label run"; }
  done
  kill "$lm"
  wait "$lm" 2>/dev/null || true
}
full_run() {
  relocation relocate "$work/ws/a" ../a_dst a.vbs a.vbs_dst
  [ "$(ls "$work/ws/a_dst/src" | wc -l)" -eq "$files" ] || fail "relocate did not move every file"
  [ ! -e "$work/ws/a/src" ] || fail "relocate left the source folder"
  [ "$(wc -l <"$work/ws/a_dst/src/f0.c")" -eq "$versions" ] || fail "the moved file lost versions"
}
resumed_run() {
  relocation resumed "$work/ws2/b" ../b_dst b.vbs b.vbs_dst
  grep -q '^Reusing lock on "src"' "$work/resumed.out" || fail "the rerun did not reuse the locks"
  # Every file reported once by the rerun; all moved with every version.
  [ "$(grep -cE '^(Created|Updated) "src/f' "$work/resumed.out")" -eq "$files" ] ||
    fail "the rerun did not report every file once"
  [ "$(ls "$work/ws2/b_dst/src" | wc -l)" -eq "$files" ] || fail "the rerun did not move every file"
  [ ! -e "$work/ws2/b/src" ] || fail "the rerun left the source folder"
  [ "$(cat "$work/ws2/b_dst/src/"*.c | wc -l)" -eq $((files * versions)) ] ||
    fail "a file moved by the rerun lost versions"
}
svn_run() {
  rm -rf "$work/svn_dst"
  svnadmin create "$work/svn_dst"
  settle
  timed svn_move "$work/svn_move.out" bash -c "svnadmin dump -q '$work/svn_src' |
    svndumpfilter include /src --quiet | svnadmin load -q '$work/svn_dst'"
  [ "$(svnlook youngest "$work/svn_dst")" -eq "$versions" ] || fail "svn did not load every revision"
  [ "$(svnlook cat "$work/svn_dst" src/f0.c | wc -l)" -eq "$versions" ] || fail "svn lost versions"
}
: >"$work/moves"
for r in $(seq "$rounds"); do
  if [ $((r % 2)) -eq 1 ]; then
    full_run
    svn_run
    resumed_run
  else
    resumed_run
    svn_run
    full_run
  fi
  read -r os ok <"$work/relocate"
  read -r gs gk <"$work/svn_move"
  read -r rs rk <"$work/resumed"
  # Where the stop fell: the copies the rerun found made (the last of them
  # perhaps unfinished), which the stopped run's own output may undercount.
  done_before=$(grep -c '^Updated "src/f' "$work/resumed.out" || true)
  row "relocate of $files files x $versions versions" "$r" "$os" "$gs" s
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "relocate,relocate of $files files resumed after a stop at 50%,full relocate,$r,$rs,$os,s,yes" \
      >>"$BENCH_RESULTS"
  fi
  echo "$os $ok $gs $gk $rs $rk $(awk -v a="$rs" -v b="$os" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
    >>"$work/moves"
  echo "bench relocate: round $r: full $os s, svn $gs s, resumed $rs s ($done_before/$files done)" >&2
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mcol() { awk -v c="$1" '{ print $c }' "$work/moves" | median; }
line "relocate $files x $versions" "$(mcol 1)" "$(mcol 2)" "$(mcol 3)" "$(mcol 4)"
awk -v w="relocate resumed ($done_before/$files done)" -v rs="$(mcol 5)" -v rk="$(mcol 6)" \
  -v os="$(mcol 1)" -v q="$(mcol 7)" -v lo="$(awk '{ print $7 }' "$work/moves" | sort -n | head -1)" \
  -v hi="$(awk '{ print $7 }' "$work/moves" | sort -n | tail -1)" 'BEGIN {
  printf "%-34s ours %8.3f s %8d KiB   full %7.3f s               ratio %6.2f (rounds %.2f-%.2f)\n",
    w, rs, rk, os, q, lo, hi }'

# The relocation's peak memory against a tenth of the files with as many
# versions each, moved once: flat in the objects moved.
sfiles=$((files / 10))
echo "bench relocate: filling $sfiles files of $versions versions" >&2
"$bin/relocate_fill" tree "$home/var/s.vbs" /vobs/s "$sfiles" "$versions" >"$work/fill_tree_s"
"$bin/relocate_fill" mkview "$home/var/cv3.vws" cv3 "$work/ws3" $'load /s\nload /s_dst'
settle
(cd "$work/ws3/s" && timed reloc_small "$work/reloc_small.out" \
  "$bin/tolvtool" relocate -force src ../s_dst)
[ "$(ls "$work/ws3/s_dst/src" | wc -l)" -eq "$sfiles" ] || fail "the small relocation did not move every file"
echo "$(mcol 1) $(mcol 2)" >"$work/reloc_large"
flatness "relocate x $versions versions" "$sfiles" reloc_small "$files" reloc_large

# ---- checkvob ----
cd "$work"  # where a session log of theirs would go
check_round() {  # SELECTORS TAG SVN-REPO ROUND LABEL
  local sels=$1 tag=$2 repo=$3 r=$4
  ours_hlinks() {
    timed hl "$work/hl.out" xargs -a "$sels" "$bin/tolvtool" checkvob -hlinks -hldisp
    ! grep -q "Unable to determine" "$work/hl.out" || fail "checkvob found suspect hyperlinks"
  }
  ours_global() {
    rm -f "$work/global.log"
    timed gl "$work/gl.out" "$bin/tolvtool" checkvob -global -log "$work/global.log" "vob:$tag"
    grep -q "Processed 0 global types in 1 VOBs." "$work/gl.out" ||
      fail "checkvob -global: $(cat "$work/gl.out")"
  }
  theirs() { timed sv "$work/sv.out" svnadmin verify -q "$repo"; }
  if [ $((r % 2)) -eq 0 ]; then
    theirs
    ours_hlinks
    ours_global
  else
    ours_hlinks
    ours_global
    theirs
  fi
  echo "$5 $(cat "$work/hl") $(cat "$work/gl") $(cat "$work/sv")" >>"$work/all"
}
: >"$work/all"
for n in "$elems" "$small"; do
  echo "bench relocate: filling $n elements with $((hlinks * n / elems)) hyperlinks" >&2
  "$bin/relocate_fill" hlinks "$home/var/h$n.vbs" "/vobs/h$n" "$n" "$((hlinks * n / elems))" \
    "$work/sels$n" >"$work/fill_h$n"
  svn_dump links "$n" "$((hlinks * n / elems))" >"$work/links.dump"
  svnadmin create "$work/svn_h$n"
  svnadmin load -q --no-flush-to-disk "$work/svn_h$n" <"$work/links.dump"
  rm -f "$work/links.dump"
  [ "$(svnlook tree "$work/svn_h$n" | grep -c '\.c$')" -eq "$n" ] || fail "svn did not load every file"
  rs=$rounds
  [ "$n" -eq "$elems" ] || rs=1
  for r in $(seq "$rs"); do
    check_round "$work/sels$n" "/vobs/h$n" "$work/svn_h$n" "$r" "n$n"
    read -r _ hs hk gs gk vs vk < <(tail -1 "$work/all")
    row "checkvob -hlinks on $n elements" "$r" "$hs" "$vs" s
    row "checkvob -global on $n elements" "$r" "$gs" "$vs" s
    row "checkvob -hlinks on $n elements peak memory" "$r" "$hk" "$vk" KiB
  done
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for n in "$elems" "$small"; do
  col() { awk -v w="n$n" -v c="$1" '$1 == w { print $c }' "$work/all" | median; }
  line "checkvob -hlinks $n elements" "$(col 2)" "$(col 3)" "$(col 6)" "$(col 7)"
  line "checkvob -global $n elements" "$(col 4)" "$(col 5)" "$(col 6)" "$(col 7)"
done
