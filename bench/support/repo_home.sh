# Sourced by the repository benches that drive the programs: a private
# product home and lock manager for one run, and a timer of one program.
#
#   bench_repo_home NAME   sets $work (removed at exit) and $home, exports
#                          TOLVANE_HOME and LOCKMGR, and starts a private
#                          tvlockmgr from $bin that stops at exit
#   timed LABEL OUT CMD... runs CMD with its output in OUT and keeps
#                          "seconds kilobytes" in $work/LABEL; a failure
#                          prints its error output and ends the bench
#   flatness WORKLOAD SMALL-SIZE SMALL-LABEL LARGE-SIZE LARGE-LABEL
#                          our peak memory at both sizes (kept by timed),
#                          "flat" when the larger is at most 1.1 x the
#                          smaller + flat_allowance KiB, else "grows"

bench_repo_home() {
  bench_name=$1
  work=$(mktemp -d "${TMPDIR:-/tmp}/bench-${bench_name//_/-}.XXXXXX")
  bench_lm=""
  trap 'if [ -n "$bench_lm" ]; then kill "$bench_lm" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
  home=$work/home
  mkdir -p "$home/etc" "$home/lib" "$home/log" "$home/var"
  cp "$bin/../lib/vob_db_80.dbd" "$bin/../lib/vob_db_54.dbd" "$home/lib/"
  export TOLVANE_HOME=$home
  local lm_name="bench_${bench_name}_$$"
  "$bin/tvlockmgr" -name "$lm_name" &
  bench_lm=$!
  for _ in $(seq 200); do [ -e "/dev/shm/lockmgr_$lm_name" ] && break; sleep 0.05; done
  export LOCKMGR="$lm_name"
}

timed() {
  local label=$1 out=$2
  shift 2
  /usr/bin/time -f "%e %M" -o "$work/$label" "$@" >"$out" 2>"$work/$label.err" || {
    echo "bench $bench_name: $label failed:" >&2
    cat "$work/$label.err" >&2
    exit 1
  }
}

flat_allowance=1024
flatness() {
  local ss sk ls lk
  read -r ss sk <"$work/$3"
  read -r ls lk <"$work/$5"
  awk -v w="$1" -v a="$2" -v b="$4" -v sk="$sk" -v lk="$lk" -v f="$flat_allowance" 'BEGIN {
    printf "%-30s memory %8d KiB at %6d, %8d KiB at %6d   large/small %5.2f  %s\n",
      w, sk, a, lk, b, (sk > 0 ? lk / sk : 0), (lk <= 1.1 * sk + f ? "flat" : "grows") }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "$bench_name,$1 peak memory at $4 against $2,ours at $2,1,$lk,$sk,KiB,yes" >>"$BENCH_RESULTS"
  fi
}
