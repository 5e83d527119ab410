#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test: a plain build, an
# address+undefined sanitizer build, a thread sanitizer build for the serial driver, and the
# fuzzers briefly; it also installs into a temporary prefix and checks the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== formatting"
# Every C++ file of the tree as .clang-format wants it (clang-format -i FILE mends one).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
else
  find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run --Werror
fi

echo "== build and test"
scripts/build.sh plain
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== install and Debian package"
scripts/check-package.sh build

echo "== address and undefined sanitizers"
scripts/build.sh asan
ctest --preset asan -j "$jobs"

echo "== thread sanitizer: serial driver"
scripts/build.sh tsan
ctest --preset tsan -j "$jobs"

echo "== fuzzers"
scripts/build.sh fuzz
ctest --preset fuzz  # the fuzzers side by side
