#!/bin/sh
# Times the legacy methods (shrink, implode): `dezip t` beside `unzip -tqq` and `7zz t` on one
# archive of many megabytes made from the reference archives' shrunk and imploded entries
# (bench/make_legacy_archive.py), the three tools taking turns over ROUNDS rounds.
#
# Usage: bench/legacy.sh [ROUNDS]   (default 5)
# Environment: BUILD (default build/legacy-release), DATA (default build/legacy-bench),
#              FIXTURES (default ../shared/fixtures), MEGABYTES (default 96).
# Prints the median wall time and the median processor time (user + system) of each tool;
# on a shared machine the processor time is the steadier figure. Needs unzip, 7zz (7zip),
# GNU time (/usr/bin/time), python3.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROUNDS=${1:-5}
BUILD=${BUILD:-$ROOT/build/legacy-release}
DATA=${DATA:-$ROOT/build/legacy-bench}
FIXTURES=${FIXTURES:-$ROOT/../shared/fixtures}
MEGABYTES=${MEGABYTES:-96}

for tool in unzip 7zz python3 /usr/bin/time; do
    command -v "$tool" >/dev/null 2>&1 || { echo "legacy.sh: $tool is missing" >&2; exit 2; }
done

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake --preset native-release -B "$BUILD" -S "$ROOT" >/dev/null
fi
cmake --build "$BUILD" --target dezip -j2 >/dev/null
DEZIP=$BUILD/tools/dezip/dezip

mkdir -p "$DATA"
ARCHIVE=$DATA/legacy-$MEGABYTES.zip
if [ ! -f "$ARCHIVE" ]; then
    python3 "$ROOT/bench/make_legacy_archive.py" "$FIXTURES" "$ARCHIVE" --megabytes "$MEGABYTES"
fi

# The command line of each tool.
command_of() {
    case $1 in
        dezip) echo "$DEZIP t $ARCHIVE" ;;
        unzip) echo "unzip -tqq $ARCHIVE" ;;
        7zz) echo "7zz t $ARCHIVE" ;;
    esac
}

# Every tool must pass the archive before it is timed.
for tool in dezip unzip 7zz; do
    $(command_of "$tool") >/dev/null || { echo "legacy.sh: $tool does not pass $ARCHIVE" >&2; exit 1; }
done

TIMES=$(mktemp)
trap 'rm -f "$TIMES"' EXIT
round=1
while [ "$round" -le "$ROUNDS" ]; do
    for tool in dezip unzip 7zz; do
        /usr/bin/time -a -o "$TIMES" -f "$tool %e %U %S" $(command_of "$tool") >/dev/null
    done
    round=$((round + 1))
done

SIZE=$(python3 -c "import zipfile,sys; print(sum(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))" "$ARCHIVE")
python3 - "$TIMES" "$SIZE" "$ROUNDS" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) == 4:
        tool, wall, user, system = parts[0], float(parts[1]), float(parts[2]), float(parts[3])
        rows.setdefault(tool, []).append((wall, user + system))
size = int(sys.argv[2])
print("legacy methods (shrink + implode), %.1f MB extracted, median of %s rounds" % (size / 1e6, sys.argv[3]))
print("%-14s %10s %10s %10s %12s" % ("tool", "wall s", "cpu s", "MB/s (cpu)", "cpu / dezip"))
base = statistics.median(c for _, c in rows["dezip"])
for tool, label in (("dezip", "dezip t"), ("unzip", "unzip -tqq"), ("7zz", "7zz t")):
    wall = statistics.median(w for w, _ in rows[tool])
    cpu = statistics.median(c for _, c in rows[tool])
    print("%-14s %10.3f %10.3f %10.1f %12.2f" % (label, wall, cpu, size / 1e6 / cpu if cpu else 0, cpu / base))
PY
