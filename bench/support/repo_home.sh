# Sourced by the repository benches that drive the programs: a private
# product home and lock manager for one run, and a timer of one program.
#
#   bench_repo_home NAME   sets $work (removed at exit) and $home, exports
#                          TOLVANE_HOME and LOCKMGR, and starts a private
#                          tvlockmgr from $bin that stops at exit
#   timed LABEL OUT CMD... runs CMD with its output in OUT and keeps
#                          "seconds kilobytes" in $work/LABEL; a failure
#                          prints its error output and ends the bench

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
