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
scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== install and Debian package"
scripts/check-package.sh build

echo "== address and undefined sanitizers"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DLUMARIX_SANITIZE=address
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'unit|serial|widget|e2e'

echo "== thread sanitizer: serial driver"
TARGETS="serial_link_test port_hold_test" scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DLUMARIX_SANITIZE=thread
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L serial

echo "== fuzzers"
TARGETS="fuzz_reply_path fuzz_firmware_file fuzz_record_text" CXX=clang++ CC=clang scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=Debug -DLUMARIX_FUZZ=ON -DLUMARIX_WERROR=OFF
ctest --test-dir build-fuzz --output-on-failure -L fuzz
