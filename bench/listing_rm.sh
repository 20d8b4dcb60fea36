#!/usr/bin/env bash
# rmelem of FILES elements (default 1,000) in one tolvtool command, against
# `git rm` of as many files plus a commit, in one run on a warm cache; each
# side the median of RUNS runs (default 5), every run checked: afterwards
# the repository names none of the elements and the copy area holds none of
# the files, and git's tree holds none of them.  git runs as configured and
# with core.fsync=all; the ratio is taken against the durable row (goal:
# ours/git at most 1.0, peak memory at most git's).
#
# Each of our runs needs the elements again: they are made untimed through
# tolvtool itself (mkelem -ci of the files of a fresh folder element).
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in tolvtool tvview tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench listing_rm: $tool is missing" >&2; exit 1; }
done
runs=${RUNS:-5}
files=${FILES:-1000}

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home listing_rm
mkdir -p "$home/lib/mgrs" "$home/etc/magic"
ln -s "$bin/../lib/mgrs/text_file_delta" "$home/lib/mgrs/text_file_delta"
cp "$bin/../etc/magic/default.magic" "$home/etc/magic/"
export TOLVANE_EDITION=full
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=b@b
tt() { "$bin/tolvtool" "$@"; }

tt mkvob -tag /rmb -nc "$home/var/rmb" >/dev/null
"$bin/tvview" mkview -tag rmb_view "$home/var/view" >/dev/null
printf 'element * CHECKEDOUT\nelement * /main/LATEST\nload /rmb\n' >"$work/cs"
"$bin/tvview" setcs "$home/var/view" "$work/cs" >/dev/null
ws=$home/var/view/rmb
names=()
for i in $(seq -w 1 "$files"); do names+=("f$i.c"); done

# A folder element tN holding the FILES elements, left checked out (mkdir
# checks it out); the root stays checked out.
make_elements() {
  local d=$1
  (cd "$ws" && tt mkdir -nc "$d" >/dev/null)
  cd "$ws/$d"
  for n in "${names[@]}"; do printf 'one line of %s\n' "$n" >"$n"; done
  tt mkelem -nc -ci "${names[@]}" >/dev/null
  cd "$ws"
}

# seconds and peak KiB of every run, then the medians as "seconds KiB".
medians() {
  sort -n -k1,1 "$1" | awk -v n="$runs" '{ s[NR] = $1 } END { printf "%s", s[int((n + 1) / 2)] }'
  sort -n -k2,2 "$1" | awk -v n="$runs" '{ m[NR] = $2 } END { printf " %s\n", m[int((n + 1) / 2)] }'
}

(cd "$ws" && tt co -nc . >/dev/null)
: >"$work/ours.all"
for r in $(seq "$runs"); do
  make_elements "t$r"
  cd "$ws/t$r"
  /usr/bin/time -f "%e %M" -o "$work/ours.t" "$bin/tolvtool" rmelem -force -nc "${names[@]}" \
    >"$work/ours.out" 2>"$work/ours.err" || { cat "$work/ours.err" >&2; exit 1; }
  [ "$(grep -c '^Removed element ' "$work/ours.out")" -eq "$files" ] ||
    { echo "bench listing_rm: not every element was removed" >&2; exit 1; }
  [ -z "$(ls "$ws/t$r")" ] || { echo "bench listing_rm: files left in the copy area" >&2; exit 1; }
  tt ci -nc . >/dev/null
  cd "$ws"
  tail -n 1 "$work/ours.t" >>"$work/ours.all"
done

git_rows() {  # LABEL GIT-OPTIONS...
  local label=$1
  shift
  : >"$work/$label.all"
  for r in $(seq "$runs"); do
    local g=$work/$label.$r
    git init -q "$g"
    for n in "${names[@]}"; do printf 'one line of %s\n' "$n" >"$g/$n"; done
    git -C "$g" add -A
    git -C "$g" commit -q -m files
    ( cd "$g" && /usr/bin/time -f "%e %M" -o "$work/$label.t" \
        sh -c 'git "$@" rm -q -- *.c && git "$@" commit -q -m gone' git "$@" ) ||
      { echo "bench listing_rm: git failed" >&2; exit 1; }
    [ -z "$(git -C "$g" ls-files)" ] || { echo "bench listing_rm: git kept files" >&2; exit 1; }
    tail -n 1 "$work/$label.t" >>"$work/$label.all"
    rm -rf "$g"
  done
}
git_rows git
git_rows gitf -c core.fsync=all

read -r os ok <<<"$(medians "$work/ours.all")"
for peer in git gitf; do
  read -r gs gk <<<"$(medians "$work/$peer.all")"
  name=$([ "$peer" = git ] && echo "git rm+commit" || echo "git rm+commit (fsync=all)")
  awk -v w="rmelem of $files elements" -v p="$name" -v os="$os" -v gs="$gs" -v ok="$ok" -v gk="$gk" 'BEGIN {
    printf "%-28s ours %7.3f s %8d KiB   %-26s %7.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, p, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "listing,rmelem of $files elements,$name,1,$os,$gs,s,yes" >>"$BENCH_RESULTS"
    echo "listing,rmelem of $files elements peak memory,$name,1,$ok,$gk,KiB,yes" >>"$BENCH_RESULTS"
  fi
done
