#!/usr/bin/env bash
# Object resolution of the command support layer against git, in one run:
#  - 100,000 selector resolutions (cmd_resolve_general) in one process over
#    a repository of 10,000 label types and 10,000 branch types, against
#    `git cat-file --batch-check` of 100,000 ref names over 20,000 refs;
#  - one read of a 5,000-entry directory (cmd_utl_read_nsdir), against
#    `git ls-tree` of a 5,000-entry tree.
# Every answer is checked on both sides. Reports seconds and peak resident
# memory of each process and the ratios (goal: time ratio at most 1.0 and
# peak memory at most git's, each). Sizes: TYPES (per kind), LOOKUPS, ENTRIES.
# Runs the programs of the bench build in $TOLVANE_BIN under a private
# tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in cmd_resolve_bench tvvob tvdb tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench cmd_resolve: $tool is missing" >&2; exit 1; }
done
types=${TYPES:-10000}
lookups=${LOOKUPS:-100000}
entries=${ENTRIES:-5000}

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home cmd_resolve

# Our repository: the types, and a root directory of $entries names
# (lost+found is one of them).
"$bin/tvvob" create /vobs/bench "$home/var/bench.vbs" >/dev/null
{
  printf 'open\nstart 2 1\n'
  for ((i = 0; i < types; i++)); do printf 'obj_create 20 L%d\nobj_create 14 B%d\n' "$i" "$i"; done
  printf 'root = get_wk 2\nbra = main_branch $root\nv0 = branch_ver $bra 0\nf = obj_create 5 -\n'
  for ((i = 1; i < entries; i++)); do printf 'catalog $v0 e%d $f\n' "$i"; done
  printf 'end\nclose\n'
} >"$work/setup.txt"
"$bin/tvdb" call "$home/var/bench.vbs/db" <"$work/setup.txt" >"$work/setup.out"
if grep -qv ' 0\( \|$\)' "$work/setup.out"; then
  echo "bench cmd_resolve: repository set-up failed:" >&2
  grep -v ' 0\( \|$\)' "$work/setup.out" | head -5 >&2
  exit 1
fi
awk -v n="$lookups" -v t="$types" 'BEGIN {
  for (i = 0; i < n; i++) {
    k = (i * 7919) % t
    if (i % 2) print "brtype:B" k "@/vobs/bench"; else print "lbtype:L" k "@/vobs/bench"
  }
}' >"$work/selectors"

# git: 2 x $types refs (packed, as after gc), the same number of lookups,
# and a tree of $entries names.
git init -q --bare "$work/git"
blob=$(echo x | git -C "$work/git" hash-object -w --stdin)
commit=$(GIT_AUTHOR_NAME=b GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=b GIT_COMMITTER_EMAIL=b@b \
  git -C "$work/git" commit-tree "$(git -C "$work/git" mktree </dev/null)" -m bench)
awk -v t="$types" -v b="$commit" 'BEGIN {
  for (i = 0; i < t; i++) { print "create refs/tags/L" i " " b; print "create refs/heads/B" i " " b }
}' | git -C "$work/git" update-ref --stdin
git -C "$work/git" pack-refs --all
awk -v n="$lookups" -v t="$types" 'BEGIN {
  for (i = 0; i < n; i++) { k = (i * 7919) % t; if (i % 2) print "refs/heads/B" k; else print "refs/tags/L" k }
}' >"$work/refnames"
tree=$(awk -v n="$entries" -v b="$blob" 'BEGIN { for (i = 0; i < n; i++) printf "100644 blob %s\te%d\n", b, i }' |
  git -C "$work/git" mktree)

# timed NAME OUT command...: runs it, keeps "seconds kilobytes" in $work/NAME.

timed ours_resolve "$work/ours_resolve.out" "$bin/cmd_resolve_bench" resolve "$work/selectors"
grep -qx "resolved $lookups selectors" "$work/ours_resolve.out" || { echo "bench cmd_resolve: our resolutions unchecked" >&2; exit 1; }
timed git_resolve "$work/git_resolve.out" git -C "$work/git" cat-file --batch-check <"$work/refnames"
[ "$(grep -c " commit [0-9]*$" "$work/git_resolve.out")" -eq "$lookups" ] || { echo "bench cmd_resolve: git lookups wrong" >&2; exit 1; }
timed ours_readdir "$work/ours_readdir.out" "$bin/cmd_resolve_bench" readdir /vobs/bench "$entries"
grep -qx "read $entries entries" "$work/ours_readdir.out" || { echo "bench cmd_resolve: our directory read unchecked" >&2; exit 1; }
timed git_readdir "$work/git_readdir.out" git -C "$work/git" ls-tree "$tree"
[ "$(wc -l <"$work/git_readdir.out")" -eq "$entries" ] || { echo "bench cmd_resolve: git tree listing wrong" >&2; exit 1; }

report() {  # WORKLOAD LABEL
  local ours theirs
  read -r ours_s ours_kb <"$work/ours_$2"
  read -r git_s git_kb <"$work/git_$2"
  awk -v w="$1" -v os="$ours_s" -v gs="$git_s" -v ok="$ours_kb" -v gk="$git_kb" 'BEGIN {
    printf "%-34s ours %7.3f s %8d KiB   git %7.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "cmd_resolve,$1,git,1,$ours_s,$git_s,s,yes" >>"$BENCH_RESULTS"
    echo "cmd_resolve,$1 peak memory,git,1,$ours_kb,$git_kb,KiB,yes" >>"$BENCH_RESULTS"
  fi
}
report "$lookups selector resolutions" resolve
report "$entries-entry directory read" readdir
