#!/usr/bin/env bash
# Registry listings and tag making through tolvtool against git, in one run:
# TAGS repository tags and TAGS view tags (default 10,000 each) in 5 regions,
# against a git repository with TAGS packed annotated tags.
#   lsvob -short, lsview -short   against git for-each-ref refs/tags
#   lsvob -long                   against git for-each-ref --format (tag
#                                 object fields)
#   MKTAGS mktag runs (default 1,000) against as many `git tag` runs, and
#                                 against as many with git syncing each ref
#                                 (core.fsync=reference), as a registry add
#                                 syncs its record
# Each workload runs ROUNDS rounds (default 5; mktag MKTAG_ROUNDS), ours and
# git alternating; every output is checked (the same number of tags on both
# sides, every made tag found afterwards).  The mktag runs name a replica each with
# -uuid over one storage folder; each round starts from the filled registry
# and the packed refs again.  The listings' peak memory is also taken on
# TAGS/10 tags, to show how it grows with the registry.
# Goal: time ratio at most 1.0 each; a listing's peak memory flat in the
# number of tags and at most git's.  Runs the programs of the bench build in
# $TOLVANE_BIN under a private product home; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in tolvtool admin_fill tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench admin: $tool is missing" >&2; exit 1; }
done
tags=${TAGS:-10000}
mktags=${MKTAGS:-1000}
rounds=${ROUNDS:-5}
# A mktag round takes minutes: MKTAG_ROUNDS lets a quick run take fewer.
mktag_rounds=${MKTAG_ROUNDS:-$rounds}
small=$((tags / 10))

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home admin
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=b@b

# A git repository of one commit and N annotated tags, all packed.
make_git() {  # DIR N
  git init -q --bare "$1"
  git -C "$1" symbolic-ref HEAD refs/heads/main
  awk -v n="$2" 'BEGIN {
    printf "commit refs/heads/main\nmark :1\ncommitter C O Mitter <c@example.com> 1700000000 +0000\ndata 4\nbase\n\n"
    for (i = 0; i < n; i++) {
      msg = "release t" i
      printf "tag t%d\nfrom :1\ntagger T A Gger <t@example.com> %d +0000\ndata %d\n%s\n", i, 1700000000 + i, length(msg), msg
    }
  }' | git -C "$1" fast-import --quiet
  git -C "$1" pack-refs --all
}

"$bin/admin_fill" "$home/etc/rgy" "$tags"
cp "$home/etc/rgy/vob_tag" "$work/vob_tag.filled"
make_git "$work/git" "$tags"
[ -z "$(ls "$work/git/refs/tags")" ] || { echo "bench admin: git tags left loose" >&2; exit 1; }
small_home=$work/small_home
mkdir -p "$small_home/etc" "$small_home/lib" "$small_home/log" "$small_home/var"
cp "$home/lib/"*.dbd "$small_home/lib/"
"$bin/admin_fill" "$small_home/etc/rgy" "$small"
make_git "$work/git_small" "$small"

git_long_format='%(refname:short) %(objectname) %(objecttype) %(*objectname) %(taggername) %(taggeremail) %(taggerdate:iso) %(subject)'
ours_cmd() {  # WORKLOAD: the listing command of a workload
  case $1 in
    vob_short) echo "lsvob -short" ;;
    view_short) echo "lsview -short" ;;
    vob_long) echo "lsvob -long" ;;
  esac
}
# Number of tags in a listing's output.
count_ours() {  # WORKLOAD FILE
  case $1 in
    vob_short) grep -c '^/\(vobs/\)\?t[0-9]*$' "$2" ;;
    view_short) grep -c '^view_t[0-9]*$' "$2" ;;
    vob_long) grep -c '^Tag: /\(vobs/\)\?t[0-9]*$' "$2" ;;
  esac
}
# timed with the seconds from a nanosecond clock (time(1) keeps
# hundredths) and the peak memory from time(1); "secs KiB" in $work/LABEL.
timed_ns() {  # LABEL OUT CMD...
  local label=$1 t0 t1 kb
  t0=$(now_ns)
  timed "$@"
  t1=$(now_ns)
  read -r _ kb <"$work/$label"
  awk -v a="$t0" -v b="$t1" -v kb="$kb" 'BEGIN { printf "%.4f %d\n", (b - a) / 1e9, kb }' >"$work/$label"
}
now_ns() { date +%s%N; }

# One timed listing on each side, both outputs checked; the figures go to
# $work/round as "secs KiB secs KiB".
list_round() {  # WORKLOAD HOME REPO N
  local w=$1 h=$2 repo=$3 n=$4
  # shellcheck disable=SC2046
  timed_ns ours_$w "$work/ours.out" env TOLVANE_HOME="$h" "$bin/tolvtool" $(ours_cmd "$w") -region '*'
  [ "$(count_ours "$w" "$work/ours.out")" -eq "$n" ] ||
    { echo "bench admin: $(ours_cmd "$w") listed $(count_ours "$w" "$work/ours.out") of $n tags" >&2; exit 1; }
  if [ "$w" = vob_long ]; then
    [ "$(grep -c '^Vob replica uuid: ' "$work/ours.out")" -eq "$n" ] ||
      { echo "bench admin: lsvob -long lost repository objects" >&2; exit 1; }
    timed_ns git_$w "$work/git.out" git -C "$repo" for-each-ref --format="$git_long_format" refs/tags
    [ "$(grep -c '^t[0-9]* [0-9a-f]* tag [0-9a-f]* T A Gger .* release t[0-9]*$' "$work/git.out")" -eq "$n" ] ||
      { echo "bench admin: git listed $(wc -l <"$work/git.out") of $n tags" >&2; exit 1; }
  else
    timed_ns git_$w "$work/git.out" git -C "$repo" for-each-ref refs/tags
    [ "$(grep -c '^[0-9a-f]* tag'$'\t''refs/tags/t[0-9]*$' "$work/git.out")" -eq "$n" ] ||
      { echo "bench admin: git listed $(wc -l <"$work/git.out") of $n tags" >&2; exit 1; }
  fi
  echo "$(cat "$work/ours_$w") $(cat "$work/git_$w")" >"$work/round"
}

# MKTAGS tags made one command each; the tags go into region1.
stg=$work/vobstore/m.vbs
mkdir -p "$stg"
uuids=()
for ((i = 0; i < mktags; i++)); do uuids+=("$(printf '22222222-0000-4000-8000-%012x' "$i")"); done
mktag_ours() {
  cp "$work/vob_tag.filled" "$home/etc/rgy/vob_tag"
  local t0 t1 i
  t0=$(now_ns)
  for ((i = 0; i < mktags; i++)); do
    "$bin/tolvtool" mktag -vob -tag "/vobs/m$i" -region region1 -uuid "${uuids[i]}" "$stg" \
      >/dev/null 2>"$work/mktag.err" || { echo "bench admin: mktag /vobs/m$i failed:" >&2; cat "$work/mktag.err" >&2; exit 1; }
  done
  t1=$(now_ns)
  "$bin/tolvtool" lsvob -short -region region1 '/vobs/m*' >"$work/mktag.out"
  [ "$(grep -c '^/vobs/m[0-9]*$' "$work/mktag.out")" -eq "$mktags" ] ||
    { echo "bench admin: not every mktag tag is registered" >&2; exit 1; }
  # Through a file: with pipefail, grep -q leaving early could fail the listing.
  "$bin/tolvtool" lsvob -long -region region1 /vobs/m0 >"$work/mktag.long"
  grep -q "^  Vob tag replica uuid: ${uuids[0]}$" "$work/mktag.long" ||
    { echo "bench admin: /vobs/m0 does not carry its replica" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", (b - a) / 1e9 }'
}
# With "synced", each tag's ref file is synced as an add to the registry is
# (git syncs no ref by default): the same durability on both sides.
mktag_git() {  # [synced]
  rm -f "$work/git/refs/tags/"m*
  local t0 t1 i sync=()
  [ "${1:-}" = synced ] && sync=(-c core.fsync=reference -c core.fsyncMethod=fsync)
  t0=$(now_ns)
  for ((i = 0; i < mktags; i++)); do
    git "${sync[@]}" -C "$work/git" tag "m$i" main || { echo "bench admin: git tag m$i failed" >&2; exit 1; }
  done
  t1=$(now_ns)
  [ "$(git -C "$work/git" for-each-ref 'refs/tags/m*' | wc -l)" -eq "$mktags" ] ||
    { echo "bench admin: git did not keep every tag" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", (b - a) / 1e9 }'
}

row() {  # WORKLOAD ROUND OURS PEER UNIT
  if [ -n "${BENCH_RESULTS:-}" ]; then echo "admin,$1,git,$2,$3,$4,$5,yes" >>"$BENCH_RESULTS"; fi
}
: >"$work/all"
for r in $(seq "$rounds"); do
  for w in vob_short view_short vob_long; do
    list_round "$w" "$home" "$work/git" "$tags"
    read -r os ok gs gk <"$work/round"
    echo "$w $os $ok $gs $gk" >>"$work/all"
    row "$(ours_cmd "$w") on $tags tags" "$r" "$os" "$gs" s
    row "$(ours_cmd "$w") on $tags tags peak memory" "$r" "$ok" "$gk" KiB
  done
  [ "$r" -le "$mktag_rounds" ] || continue
  os=$(mktag_ours)
  gs=$(mktag_git)
  gss=$(mktag_git synced)
  echo "mktag $os 0 $gs 0" >>"$work/all"
  echo "mktag_synced $os 0 $gss 0" >>"$work/all"
  row "$mktags mktag runs" "$r" "$os" "$gs" s
  row "$mktags mktag runs, git syncing its refs" "$r" "$os" "$gss" s
done
for w in vob_short view_short vob_long; do
  list_round "$w" "$small_home" "$work/git_small" "$small"
  read -r os ok gs gk <"$work/round"
  echo "small_$w $os $ok $gs $gk" >>"$work/all"
  row "$(ours_cmd "$w") on $small tags peak memory" 1 "$ok" "$gk" KiB
done

# Medians of the rounds, one line a workload.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for w in vob_short view_short vob_long mktag mktag_synced small_vob_short small_view_short small_vob_long; do
  os=$(awk -v w="$w" '$1 == w { print $2 }' "$work/all" | median)
  ok=$(awk -v w="$w" '$1 == w { print $3 }' "$work/all" | median)
  gs=$(awk -v w="$w" '$1 == w { print $4 }' "$work/all" | median)
  gk=$(awk -v w="$w" '$1 == w { print $5 }' "$work/all" | median)
  case $w in
    mktag) label="$mktags mktag runs" ;;
    mktag_synced) label="$mktags mktag, git synced" ;;
    small_*) label="$(ours_cmd "${w#small_}") on $small tags" ;;
    *) label="$(ours_cmd "$w") on $tags tags" ;;
  esac
  awk -v w="$label" -v os="$os" -v gs="$gs" -v ok="$ok" -v gk="$gk" 'BEGIN {
    if (ok > 0)
      printf "%-28s ours %7.3f s %8d KiB   git %7.3f s %8d KiB   time ratio %6.2f  memory ratio %5.2f\n",
        w, os, ok, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0)
    else
      printf "%-28s ours %7.3f s                git %7.3f s                time ratio %6.2f\n",
        w, os, gs, (gs > 0 ? os / gs : 0) }'
done
