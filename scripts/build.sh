#!/usr/bin/env bash
# Configures and builds one of the builds that CMakePresets.json names: plain (into build/, the
# default), asan (build-asan/), tsan (build-tsan/) or fuzz (build-fuzz/); the directory's name
# stands for its build too. Any other name is a directory that gets the plain build. Arguments
# after the name go to CMake. TARGETS in the environment limits the build to those targets
# (space-separated; the tsan and fuzz builds name their own), JOBS sets the number of parallel
# jobs (default: one per processor).
#   scripts/build.sh                            # plain, into build/
#   JOBS=4 scripts/build.sh asan
#   TARGETS="Lumarix switcher-sim" scripts/build.sh
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:-plain}
shift || true
case "$name" in
  plain | build) preset=plain dir=build ;;
  asan | tsan | fuzz) preset=$name dir=build-$name ;;
  build-asan | build-tsan | build-fuzz) preset=${name#build-} dir=$name ;;
  *) preset=plain dir=$name ;;
esac
cmake --preset "$preset" -B "$dir" "$@" >/dev/null
targets=()
for t in ${TARGETS:-}; do targets+=(--target "$t"); done
if [ ${#targets[@]} -eq 0 ] && [ "$dir" = "build-$preset" ]; then
  # The preset's own targets, if it names any.
  exec cmake --build --preset "$preset" -j "${JOBS:-$(nproc)}"
fi
cmake --build "$dir" -j "${JOBS:-$(nproc)}" "${targets[@]}"
