#!/usr/bin/env bash
# An installed product runs the demo's first session as the build tree does:
# every program, library, type manager and file the session reaches is
# installed, and the programs find the libraries beside them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cmake=${1:?usage: installed_demo_test.sh CMAKE BUILD_DIR}
build=${2:?usage: installed_demo_test.sh CMAKE BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
# No installed program or library searches the build tree for libraries.
for f in "$prefix"/bin/* "$prefix"/lib/*.so; do
  if readelf -d "$f" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    echo "installed $f searches the build tree for libraries"
    exit 1
  fi
done
bash "$here/demo_session_test.sh" "$prefix/bin"
