# Sourced by the integration benches (bench/integration.sh,
# bench/integration_deliver.sh) after repo_home.sh and sum_world.sh: the
# result rows, the tree check and the changes both sides make.
#
#   row WORKLOAD OURS-S OURS-KB PEER PEER-S PEER-KB [no]
#                            one comparison line, and its rounds in
#                            $BENCH_RESULTS unless the last word is "no"
#   fail TEXT...             the bench's error, and the bench ends
#   same_tree DIR EXPECTED   DIR holds the files of EXPECTED, besides the
#                            tools' own files
#   dev_changes VIEWDIR COMP FIRST COUNT
#                            COUNT files from FIRST changed on line 1 in
#                            10 activities of the view's stream
#   git_dev_commits REPO FIRST COUNT
#                            the same changes as 10 commits
#   int_changes FILEDIR FIRST COUNT
#                            line 8 of COUNT files from FIRST
#   int_list COMP FIRST COUNT
#                            the component paths of those files
#   median_of LABEL          "seconds kb": the median time and the largest
#                            memory of $work/LABEL.<run> for runs 1..$runs
# Needs $dirs (directories of a component); median_of needs $runs.

row() {
  awk -v w="$1" -v os="$2" -v ok="$3" -v p="$4" -v gs="$5" -v gk="$6" 'BEGIN {
    printf "%-40s ours %8.3f s %8d KiB   %-16s %8.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, p, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ] && [ "${7:-}" != no ]; then
    echo "$bench_name,${1//,/},$4,1,$2,$5,s,yes" >>"$BENCH_RESULTS"
    echo "$bench_name,${1//,/} peak memory,$4,1,$3,$6,KiB,yes" >>"$BENCH_RESULTS"
  fi
}
fail() {
  echo "bench $bench_name: $*" >&2
  exit 1
}
# same_tree DIR EXPECTED: DIR holds the files of EXPECTED, besides the
# tools' own files.
same_tree() {
  diff -rq -x .git -x 'update.*' -x view.stg -x lost+found -x .tolvane_view -x '*.contrib' \
    -x 'findmerge.log*' "$2" "$1" >"$work/diff.out" 2>&1 || {
    echo "bench $bench_name: $1 differs from $2:" >&2
    head -n 5 "$work/diff.out" >&2
    return 1
  }
}
# dev_changes VIEWDIR COMP FIRST COUNT: COUNT files from FIRST changed on
# line 1 in 10 activities of the view's stream.
dev_changes() {
  local dir=$1 c=$2 first=$3 count=$4 a i per=$((($4 + 9) / 10))
  for ((a = 0; a < 10; a++)); do
    local list=()
    for ((i = first + a * per; i < first + (a + 1) * per && i < first + count; i++)); do
      list+=("$c/$(file_of "$i" "$dirs")")
    done
    [ ${#list[@]} -gt 0 ] || continue
    (cd "$dir" && tt mkactivity -nc "$(basename "$dir")_a$a" >/dev/null &&
      tt co -nc "${list[@]}" >/dev/null)
    for f in "${list[@]}"; do edit_line "$dir/$f" 1 "dev change"; done
    (cd "$dir" && tt ci -nc "${list[@]}" >/dev/null)
  done
}
# git_dev_commits REPO FIRST COUNT: the same changes as 10 commits.
git_dev_commits() {
  local g=$1 first=$2 count=$3 a i per=$((($3 + 9) / 10))
  for ((a = 0; a < 10; a++)); do
    local n=0
    for ((i = first + a * per; i < first + (a + 1) * per && i < first + count; i++, n++)); do
      edit_line "$g/$(file_of "$i" "$dirs")" 1 "dev change"
    done
    [ "$n" -gt 0 ] && git -C "$g" commit -q -a -m "dev $a"
  done
  return 0
}
# int_changes FILEDIR FIRST COUNT: line 8 of COUNT files from FIRST.
int_changes() {
  local i
  for ((i = $2; i < $2 + $3; i++)); do edit_line "$1/$(file_of "$i" "$dirs")" 8 "integration change"; done
}
int_list() {
  local i
  for ((i = $2; i < $2 + $3; i++)); do echo "$1/$(file_of "$i" "$dirs")"; done
}
median_of() {  # LABEL: "seconds kb", the median time and largest memory of $work/LABEL.<run>
  for ((r = 1; r <= runs; r++)); do cat "$work/$1.$r"; done | sort -n | awk '{ t[NR] = $1; if ($2 > kb) kb = $2 } END { printf "%s %d\n", t[int((NR + 1) / 2)], kb }'
}
