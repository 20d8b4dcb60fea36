#!/usr/bin/env bash
# The integration's share of a checkout-edit-checkin cycle: N files (10, 100,
# 1,000) checked out in one tolvtool command, edited, checked in in one
# command, with the mock provider "p" on the files' branch type and a
# current task, against the same cycle with cmiEnabled=false in cmi.conf, in
# one run (no public program binds a version store to a tracker, so the
# peer is our own cycle without the integration). Every cycle is checked:
# each file gets its new version, and with the integration the new versions
# carry the task. SIZES overrides the sizes. Each N runs ROUNDS rounds
# (default 3) of a plain then an integrated cycle; the row shows the
# medians. Goal: integrated/plain at most 1.20 at each N, and the
# integrated time per file flat in N (linear growth).
# Runs the programs of the bench build in $TOLVANE_BIN under a private
# product home and tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in tolvtool tvview tvvob tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
[ -e "$bin/../lib/libcmstubv1_0.so" ] || { echo "libcmstubv1_0.so not found beside $bin" >&2; exit 1; }

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home cmi_checkin
export HOME=$work/user
mkdir -p "$HOME" "$home/lib/mgrs" "$home/etc/magic" "$home/etc/cmi"
ln -s "$bin/../lib/mgrs/text_file_delta" "$home/lib/mgrs/text_file_delta"
[ -e "$bin/../etc/magic/default.magic" ] && cp "$bin/../etc/magic/default.magic" "$home/etc/magic/"
cp "$bin/../lib/libcmstubv1_0.so" "$home/lib/"
chmod 0755 "$home/lib/libcmstubv1_0.so"
export TOLVANE_EDITION=full
tt() { "$bin/tolvtool" "$@"; }
cmi() { printf 'cmiEnabled=%s\n' "$1" >"$home/etc/cmi/cmi.conf"; }
ms() { date +%s%N; }

cmi false
tt mkvob -tag /ci -nc "$home/var/ci" >/dev/null
for t in TV_CMI_PROVIDERS TV_CMI_CONTEXT TV_CMI_TASK; do
  tt mkattype -vtype string -nc "$t@/ci" >/dev/null
done
"$bin/tvview" mkview -tag ci_view "$home/var/view" >/dev/null
printf 'element * CHECKEDOUT\nelement * /main/LATEST\nload /ci\n' >"$work/cs"
"$bin/tvview" setcs "$home/var/view" "$work/cs" >/dev/null
ws=$home/var/view/ci

# The elements of each size, made with the integration off (a new element
# would need its task first).
(cd "$ws" && tt co -nc . >/dev/null)
for n in ${SIZES:-10 100 1000}; do
  (cd "$ws" && tt mkdir -nc "d$n" >/dev/null)
  cd "$ws/d$n"
  names=()
  for i in $(seq -w 1 "$n"); do names+=("f$i.c"); printf 'line of %s\n' "$i" >"f$i.c"; done
  tt mkelem -nc -ci "${names[@]}" >/dev/null
  tt ci -nc . >/dev/null
done
(cd "$ws" && tt ci -nc . >/dev/null)
tt mkcmprovider -vob /ci -type cmstub -version v1_0 -des d -con url:x p >/dev/null
tt mkcmprovider -brtype main@/ci p >/dev/null
(cd "$ws" && tt settask 42@p >/dev/null)

# One cycle: seconds; checked.
cycle() {  # N MODE
  local n=$1 mode=$2
  cmi "$mode"
  cd "$ws/d$n"
  local files=(f*.c)
  local t0 t1
  t0=$(ms)
  tt co -nc "${files[@]}" >"$work/co.out" 2>"$work/co.err" || { cat "$work/co.err" >&2; exit 1; }
  for f in "${files[@]}"; do echo "$mode" >>"$f"; done
  tt ci -nc "${files[@]}" >"$work/ci.out" 2>"$work/ci.err" || { cat "$work/ci.err" >&2; exit 1; }
  t1=$(ms)
  [ "$(grep -c '^Checked in ' "$work/ci.out")" -eq "$n" ] ||
    { echo "bench cmi_checkin: not every file was checked in ($mode, $n)" >&2; exit 1; }
  if [ "$mode" = true ]; then
    tt describe -aattr TV_CMI_TASK "${files[0]}" | grep -q '42@p' ||
      { echo "bench cmi_checkin: the new version lacks its task" >&2; exit 1; }
  fi
  echo $(( (t1 - t0) / 1000 ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf "%6s %12s %12s %7s %14s %5s\n" n cmi_ms plain_ms ratio cmi_ms_per_file goal
for n in ${SIZES:-10 100 1000}; do
  plains=() withs=()
  for _ in $(seq "${ROUNDS:-3}"); do
    plains+=("$(cycle "$n" false)")
    withs+=("$(cycle "$n" true)")
  done
  plain=$(printf '%s\n' "${plains[@]}" | median)
  with=$(printf '%s\n' "${withs[@]}" | median)
  awk -v n="$n" -v c="$with" -v p="$plain" \
    'BEGIN { printf "%6d %12.1f %12.1f %7.2f %14.3f %5s\n", n, c / 1000, p / 1000, c / p, c / 1000 / n,
             c / p <= 1.2 ? "met" : "miss" }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    awk -v n="$n" -v c="$with" -v p="$plain" \
      'BEGIN { printf "cmi_checkin,checkout+checkin of %d files,cmiEnabled=false,1,%.3f,%.3f,s,yes\n", n, c / 1e6, p / 1e6 }' \
      >>"$BENCH_RESULTS"
  fi
done
