#!/usr/bin/env bash
# Builds the loader fuzzers with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in their own build tree, then runs each one for a
# bounded time (FUSE_FUZZ_SECONDS, default 10) from its committed seed corpus.
#   run_fuzzers.sh SOURCE_DIR BUILD_DIR CC CXX NAME...
set -euo pipefail
src=$1 build=$2 cc=$3 cxx=$4
shift 4
seconds=${FUSE_FUZZ_SECONDS:-10}
for tool in "$cc" "$cxx"; do
  command -v "$tool" >/dev/null || { echo "run_fuzzers: $tool not found (./setup installs clang)"; exit 1; }
done
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$src" -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DFUSE_FUZZ=ON \
  -DFUSE_SANITIZE=ON -DFUSE_TESTS=OFF -DFUSE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
targets=()
for name in "$@"; do targets+=("fuzz_$name"); done
cmake --build "$build" -j2 --target "${targets[@]}" >"$build/fuzz-build.log" 2>&1 || {
  tail -40 "$build/fuzz-build.log"
  exit 1
}
status=0
for name in "$@"; do
  work=$(mktemp -d)
  log="$build/fuzz_$name.log"
  # New inputs go to a scratch corpus; the committed seeds are only read. The
  # loaders' own messages (stdout) are dropped; findings land in the build tree.
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -close_fd_mask=1 -artifact_prefix="$build/crash-$name-" \
    "$work" "$src/tests/fuzz/corpus/$name" >"$log" 2>&1; then
    echo "fuzz_$name: $(grep -o 'Done [0-9]* runs' "$log" || echo done)"
  else
    echo "fuzz_$name FAILED:"
    tail -60 "$log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
