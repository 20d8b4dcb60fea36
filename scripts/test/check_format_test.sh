#!/usr/bin/env bash
# The format check itself: a scratch tree with the project's style passes
# while its files follow it, and fails naming the one file that does not.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
git init -q .
cp "$top/.clang-format" .
mkdir -p lib/x
printf 'int add(int* a, int b) {\n  return *a + b;\n}\n' > lib/x/good.cpp
git add -A
"$top/scripts/check-format" "$scratch" || { echo "FAIL: a formatted tree was refused"; exit 1; }

printf 'int  sub(int *a,int b){return *a-b;}\n' > lib/x/bad.cpp
git add -A
set +e
err=$("$top/scripts/check-format" "$scratch" 2>&1)
rc=$?
set -e
[ "$rc" = 1 ] || { echo "FAIL: a misformatted file gave status $rc"; echo "$err"; exit 1; }
grep -q 'lib/x/bad.cpp' <<<"$err" || { echo "FAIL: the misformatted file is not named"; echo "$err"; exit 1; }
if grep -q 'good.cpp' <<<"$err"; then echo "FAIL: a formatted file is named"; echo "$err"; exit 1; fi

# An untracked file is not the tree's: it is not checked.
git rm -q --cached lib/x/bad.cpp
"$top/scripts/check-format" "$scratch" || { echo "FAIL: an untracked file was checked"; exit 1; }
echo "format check: ok"
