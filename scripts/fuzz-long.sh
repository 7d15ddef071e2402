#!/usr/bin/env bash
# Long fuzzing runs: every fuzz target (or those named) for HOURS hours each, keeping the
# corpus between runs in build/fuzz/corpus/<target>/ so that each run starts where the
# last one stopped. Same build, seeds, limits and summary as scripts/fuzz-smoke.sh.
#
#   scripts/fuzz-long.sh 1                      # one hour per target, one target at a time
#   FUZZ_PARALLEL=2 scripts/fuzz-long.sh 4      # four hours per target, two at a time (two cores)
#   scripts/fuzz-long.sh 0.5 extract inflate    # half an hour for two targets
#
# A crash, leak, hang (10 s per input) or a run above 512 MB stops that target; the input
# is in build/fuzz/artifacts/<target>/. Re-run it with build/fuzz/fuzz/fuzz_<target> FILE,
# or without libFuzzer with the replay_<target> program of any build folder (mingw too);
# then add it to tests/data/hostile/<target>/ so that CTest replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+([.][0-9]+)?$ ]]; then
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
hours=$1
shift
seconds=$(python3 -c "print(max(1, round($hours * 3600)))")
FUZZ_SECONDS=$seconds exec scripts/fuzz-smoke.sh "$@"
