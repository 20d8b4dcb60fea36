#!/usr/bin/env bash
# The demo's first real session, byte for byte except dates and the user:
# runs the main job on this build and compares the session's output.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?usage: demo_session_test.sh BIN_DIR}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
TOLVANE_BIN=$bin bash "$here/../demo" >"$out" 2>&1 || {
  cat "$out"
  exit 1
}
# The session runs first; the engine demos that follow it are not compared.
sed -n '/^== make a repository, load it in a snapshot view/,/^== compile the schema/p' "$out" |
  sed '$d' |
  sed -E "s/^[0-9]{4}-[0-9]{2}-[0-9]{2}\.[0-9]{2}:[0-9]{2}  [^ ]+ +/<date>  <user>  /; s/^  (owner|group) .*/  \1 <who>/" |
  diff -u "$here/demo_session.expected" -
