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

# The Wine summary: the first run's count, less the tests that passed when run again alone,
# which are named.
mingw64_summary() { # log folder
  local first again total failed
  first=$(grep -E "tests failed out of" "$1/mingw64.log" | tail -1)
  if [ ! -s "$1/mingw64-failed" ] || [[ ! $first =~ out\ of\ ([0-9]+) ]]; then
    ctest_summary mingw64 "$1/mingw64.log"
    return
  fi
  total=${BASH_REMATCH[1]}
  again=$(grep -E "tests failed out of" "$1/mingw64-again.log" | tail -1)
  [[ $again =~ ([0-9]+)\ tests\ failed ]] && failed=${BASH_REMATCH[1]} || failed=$(wc -l <"$1/mingw64-failed")
  summaries+=("mingw64: $((total - failed)) passed, $failed tests failed out of $total")
  summaries+=("mingw64: failed with the others, then run again alone: $(paste -sd' ' "$1/mingw64-failed"); still failing alone: $failed")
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

# Under Wine, two tests at a time on a loaded machine now and then lose a start to Wine
# itself (a program that never ran, a window that came up after a probe's deadline). A
# Wine test that failed is run once more, alone, once the others are done; both runs are
# in the log, and the summary names every test that needed the second run, so that a test
# that starts to fail now and then is seen, not hidden. A test that fails alone too fails
# the run.
if [ -d build/mingw64 ]; then
  (
    # shellcheck source=wine-env.sh
    source scripts/wine-env.sh
    wine_env_start
    ctest --preset mingw64 2>&1 | tee "$log_dir/mingw64.log"
    [ "${PIPESTATUS[0]}" -eq 0 ] && exit 0
    sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (.*)$/\1/p' "$log_dir/mingw64.log" >"$log_dir/mingw64-failed"
    [ -s "$log_dir/mingw64-failed" ] || exit 1
    echo "=== tests mingw64: run again alone: $(paste -sd' ' "$log_dir/mingw64-failed")"
    ctest --preset mingw64 --rerun-failed -j1 2>&1 | tee "$log_dir/mingw64-again.log"
    exit "${PIPESTATUS[0]}"
  ) || { echo "*** tests mingw64 FAILED"; status=1; }
  mingw64_summary "$log_dir"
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
