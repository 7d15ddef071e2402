#!/usr/bin/env bash
# Builds every preset and runs every test: natively (with sanitizers), dezip's worker tests
# under the thread sanitizer, then the Windows build under Wine with a virtual display,
# then short fuzzing smoke runs. The 32-bit Windows build is compiled and linked only.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh test || exit 1

status=0
summaries=()

run_step() { # name, command...
  local name=$1; shift
  echo "=== $name"
  if ! "$@"; then
    echo "*** $name FAILED"
    status=1
    return 1
  fi
}

build_preset() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1"
}

ctest_summary() { # preset, log
  local line
  line=$(grep -E "tests passed|tests failed" "$2" | tail -1)
  summaries+=("$1: ${line:-no summary}")
}

run_step "build native" build_preset native
run_step "build tsan" build_preset tsan
run_step "build mingw64" build_preset mingw64
run_step "build mingw32" build_preset mingw32

log_dir=$(mktemp -d)
if [ -d build/native ]; then
  run_step "tests native" bash -c "ctest --preset native 2>&1 | tee '$log_dir/native.log'; exit \${PIPESTATUS[0]}"
  ctest_summary native "$log_dir/native.log"
fi

if [ -x build/tsan/tools/dezip/dezip ]; then
  run_step "tests tsan" bash -c "ctest --preset tsan 2>&1 | tee '$log_dir/tsan.log'; exit \${PIPESTATUS[0]}"
  ctest_summary tsan "$log_dir/tsan.log"
fi

if [ -d build/mingw64 ]; then
  (
    # shellcheck source=wine-env.sh
    source scripts/wine-env.sh
    wine_env_start
    ctest --preset mingw64 2>&1 | tee "$log_dir/mingw64.log"
    exit "${PIPESTATUS[0]}"
  ) || { echo "*** tests mingw64 FAILED"; status=1; }
  ctest_summary mingw64 "$log_dir/mingw64.log"
fi

if [ -x scripts/fuzz-smoke.sh ]; then
  run_step "fuzz smoke" scripts/fuzz-smoke.sh
fi

echo
echo "=== Summary"
passed=0; failed=0
for s in "${summaries[@]}"; do
  echo "$s"
  if [[ $s =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  fi
done
[ $status -eq 0 ] && echo "All test runs passed." || echo "Some test runs FAILED."
rm -rf "$log_dir"
echo "Tests: $passed passed, $failed failed"
exit $status
