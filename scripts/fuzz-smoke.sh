#!/usr/bin/env bash
# Short fuzzing runs of every fuzz target, for CI (scripts/run-tests.sh calls it).
#
# Builds the libFuzzer programs with clang (preset `fuzz`, folder build/fuzz), makes the
# seed corpora (reference archives from ../shared/fixtures when present, archives made by
# fuzz/make_seeds.py, the logo), then runs each target for FUZZ_SECONDS seconds (default
# 60) on one core, with a memory limit and a per-input timeout, after replaying the saved
# regression inputs of tests/data/hostile/<target>/. Prints one line per target and exits
# non-zero when a target crashed, leaked, hung or ran out of memory; the input that did it
# is left in build/fuzz/artifacts/<target>/ (replay it with build/fuzz/fuzz/fuzz_<target>
# FILE, or natively without libFuzzer with replay_<target> FILE from any build folder).
#
#   scripts/fuzz-smoke.sh                 # every target, 60 s each, one after the other
#   FUZZ_SECONDS=10 scripts/fuzz-smoke.sh extract dirread
#   FUZZ_PARALLEL=2 scripts/fuzz-smoke.sh  # two targets at a time (two cores)
# Long runs: scripts/fuzz-long.sh.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${FUZZ_SECONDS:-60}
build=build/fuzz
fixtures=../shared/fixtures
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(extract dirread inflate gif)

# Per-target input size limits: the reader's windowed mode needs long files (the "RPT!"
# layout reaches it from short inputs too); the others stay small to keep mutations fast.
declare -A max_len=([extract]=65536 [dirread]=200000 [inflate]=65536 [gif]=65536)

if ! command -v clang++ >/dev/null; then
  echo "fuzz smoke: clang++ not found (install clang libclang-rt-14-dev)" >&2
  exit 1
fi

echo "fuzz smoke: building with clang in $build"
if ! cmake --preset fuzz >"$build.configure.log" 2>&1; then
  cat "$build.configure.log"; echo "fuzz smoke: configure FAILED"; exit 1
fi
available=$(cmake --build "$build" --target help 2>/dev/null | sed -n 's/^\.\.\. \(fuzz_[a-z]*\).*/\1/p')
runnable=()
for target in "${targets[@]}"; do
  if grep -qx "fuzz_$target" <<<"$available"; then
    runnable+=("$target")
  else
    echo "fuzz $target: not built in this tree (see $build.configure.log), skipped"
  fi
done
[ ${#runnable[@]} -eq 0 ] && { echo "fuzz smoke: no target to run"; exit 1; }
if ! cmake --build "$build" -j2 --target "${runnable[@]/#/fuzz_}" >"$build.build.log" 2>&1; then
  tail -40 "$build.build.log"; echo "fuzz smoke: build FAILED"; exit 1
fi

seed_args=("$build/seeds")
if [ -d "$fixtures" ]; then
  seed_args+=(--fixtures "$fixtures")
else
  echo "fuzz smoke: $fixtures absent, seeds from generated archives only"
fi
if ! python3 fuzz/make_seeds.py "${seed_args[@]}" --gif assets/*.gif; then
  echo "fuzz smoke: seeds FAILED"; exit 1
fi

# The address sanitizer keeps freed memory in quarantine (256 MB by default), which alone
# would take half the memory limit; a smaller quarantine still catches use after free.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32:detect_leaks=1}

# Scratch archives go to a memory-backed folder when there is one.
scratch=$(mktemp -d "${FUZZ_TMP:-/dev/shm}/vdfuzz.XXXXXX" 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One target: replays the saved regression inputs, fuzzes, writes its summary line.
run_target() {
  local target=$1 corpus=$build/corpus/$1 artifacts=$build/artifacts/$1/ log=$build/smoke-$1.log
  mkdir -p "$corpus" "$artifacts"
  local inputs=("$corpus" "$build/seeds/$target")
  [ -d "tests/data/hostile/$target" ] && inputs+=("tests/data/hostile/$target")
  TMPDIR=$scratch nice -n 19 "$build/fuzz/fuzz_$target" "${inputs[@]}" \
    -max_total_time="$seconds" -rss_limit_mb=512 -malloc_limit_mb=512 -timeout=10 \
    -max_len="${max_len[$target]:-65536}" -print_final_stats=1 \
    -artifact_prefix="$artifacts" >"$log" 2>&1
  local rc=$? runs result
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -z "$runs" ] && runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -1)
  if [ $rc -eq 0 ]; then
    result=ok
  else
    local artifact
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    result="FAILED (exit $rc; input: ${artifact:-none saved}; log: $log)"
    grep -E "ERROR|invariant|SUMMARY" "$log" | head -5 | sed 's/^/    /' >&2
  fi
  echo "fuzz $target: ${runs:-0} executions in ${seconds} s, $result" | tee "$build/result-$target.txt"
}

# FUZZ_PARALLEL targets at a time (default 1: one core).
parallel=${FUZZ_PARALLEL:-1}
running=0
for target in "${runnable[@]}"; do
  rm -f "$build/result-$target.txt"
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
summary=()
for target in "${runnable[@]}"; do
  line=$(cat "$build/result-$target.txt" 2>/dev/null || echo "fuzz $target: no result, FAILED")
  summary+=("$line")
  [[ $line == *", ok" ]] || status=1
done

echo "=== fuzz smoke summary"
printf '%s\n' "${summary[@]}"
exit $status
