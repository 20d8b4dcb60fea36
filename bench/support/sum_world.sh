# Sourced by the change-method benches after repo_home.sh (bench_repo_home
# already called): the product home's type managers and file-type rules,
# tolvtool in the full edition, and the steps that make a component of N
# files with its first baseline, a project and streams with views.
#
#   tt ARGS...               tolvtool
#   sum_pvob                 the project repository /pvob
#   sum_components N DIRS C1 C2 ...
#                            plain repositories /C1 ... of N files in DIRS
#                            directories each (stream_bench tree, four at a
#                            time), each labelled REL0 in an admin view and
#                            imported as the baseline REL0_<C>_IMPORT of the
#                            component C@/pvob
#   sum_project P INT C1 C2 ...
#                            project P with the modifiable components and
#                            its integration stream INT on their imports
#   sum_view STREAM TAG DIR C1 C2 ...
#                            a snapshot view of the stream loading the
#                            components
#   edit_line FILE N TEXT    line N of FILE replaced by TEXT
#   git_tree OUT N DIRS      the same tree as plain files
#
# The component files: file i is d<i % DIRS + 1>/f<i>.txt, eight lines
# "file i line n"; the benches change line 1 on one side and line 8 on the
# other, so that every merge is clean.
export TOLVANE_EDITION=full
mkdir -p "$home/lib/mgrs" "$home/etc/magic"
ln -sf "$bin/../lib/mgrs/text_file_delta" "$home/lib/mgrs/text_file_delta"
ln -sf "$bin/../lib/mgrs/binary_delta" "$home/lib/mgrs/binary_delta"
cp "$bin/../etc/magic/default.magic" "$home/etc/magic/"
var=$home/var
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=b@b
export GIT_CONFIG_NOSYSTEM=1 HOME=$work

tt() { "$bin/tolvtool" "$@"; }

sum_pvob() {
  tt mkvob -tag /pvob -wkfproject -nc "$var/pvob" >/dev/null
}

sum_components() {
  local n=$1 dirs=$2
  shift 2
  local c pids=() k=0
  for c in "$@"; do
    "$bin/stream_bench" tree "$var/$c.vbs" "/$c" "$n" "$dirs" &
    pids+=($!)
    if [ ${#pids[@]} -ge 4 ]; then
      wait "${pids[0]}" || { echo "bench $bench_name: making /${c} failed" >&2; exit 1; }
      pids=("${pids[@]:1}")
    fi
  done
  for k in "${pids[@]}"; do wait "$k" || { echo "bench $bench_name: making a component failed" >&2; exit 1; }; done
  for c in "$@"; do
    tt mkview -snapshot -tag "adm_$c" "$var/adm_$c" >/dev/null
    printf 'element * CHECKEDOUT\nelement * /main/LATEST\nload /%s\n' "$c" >"$work/cs_$c"
    (cd "$var/adm_$c" && tt setcs "$work/cs_$c" >/dev/null 2>&1)
    tt mkcomp -nc -root "$var/adm_$c/$c" "$c@/pvob" >/dev/null
    (cd "$var/adm_$c/$c" && tt mklbtype -nc REL0 >/dev/null && tt mklabel -recurse REL0 . >/dev/null)
    tt mkbl -nc -import -component "$c@/pvob" "REL0@/$c" >/dev/null
  done
}

sum_project() {
  local p=$1 int=$2
  shift 2
  local mods="" bls="" c
  for c in "$@"; do
    mods+="${mods:+,}$c@/pvob"
    bls+="${bls:+,}REL0_${c}_IMPORT@/pvob"
  done
  tt mkproject -nc -in RootFolder@/pvob -modcomp "$mods" "$p@/pvob" >/dev/null
  tt mkstream -nc -integration -in "$p@/pvob" -baseline "$bls" "$int@/pvob" >/dev/null
}

sum_view() {
  local stream=$1 tag=$2 dir=$3
  shift 3
  tt mkview -stream "$stream@/pvob" -snapshot -tag "$tag" "$dir" >/dev/null 2>&1
  (cd "$dir" && tt update -add_loadrules "$@" >/dev/null 2>&1)
}

edit_line() {
  sed -i "$2s/.*/$3/" "$1"
}

git_tree() {
  "$bin/stream_bench" files "$@"
}

# file_of I DIRS: the path of file I below its component's root.
file_of() {
  echo "d$(($1 % $2 + 1))/f$1.txt"
}
