#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: a plain build, an address+undefined
# sanitizer build, a thread sanitizer build for the serial driver, and the fuzzers briefly; it
# also installs into a temporary prefix and checks the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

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
