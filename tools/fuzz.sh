#!/bin/sh
# Builds the fuzz targets with clang (ASan+UBSan) and runs each, or the ones
# named, for a while: tools/fuzz.sh [seconds] [target ...]
# JOBS sets the build's jobs. Each target runs on a board root of its own,
# build/fuzz/board-<target>; its output goes to build/fuzz/logs/<target>.log,
# and an input that crashed it or hung beside that (<target>-crash-...,
# <target>-timeout-...). After all have run, the script fails naming every
# target that crashed, ended with a status other than 0, stopped before its
# time was up or ran almost no inputs.
set -e
cd "$(dirname "$0")/.."
secs=${1:-60}
[ $# -gt 0 ] && shift
command -v clang++ >/dev/null || { echo "fuzz: clang++ is needed (Debian: clang libclang-rt-14-dev)"; exit 2; }
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DGW_FUZZ=ON -DGW_SANITIZE=ON -DGW_BENCH=OFF >/dev/null
targets=${*:-$(cd tests && ls */fuzz_*.cpp | sed 's,.*/,,; s,\.cpp$,,')}
cmake --build build/fuzz -j "$jobs" --target $targets
# Fewer inputs than this many per second asked is a target that runs almost
# nothing: the slowest sound target (fuzz_ctrl_server, controller sessions
# through every service) runs about a hundred a second, and a tenth of that
# on a busy machine still passes, while one stuck in an input or ended
# early runs a handful in all.
min_rate=5
# One input longer than this is a hang: libFuzzer then reports it (status
# not 0) and keeps it as a timeout- file, instead of sitting on it for its
# default 20 minutes; the slowest sound input takes well under a second.
unit_limit=30
mkdir -p build/fuzz/logs
failed=""
for t in $targets; do
  exe=$(find build/fuzz/tests -maxdepth 1 -name "$t" -type f | head -1)
  corpus="$PWD/build/fuzz/corpus/$t"  # absolute: a target may change directory
  log=build/fuzz/logs/$t.log
  mkdir -p "$corpus"
  dict=$(ls tests/*/"$t.dict" 2>/dev/null | head -1)
  echo "== $t ($secs s)"
  rc=0
  GW_BOARD_ROOT="$PWD/build/fuzz/board-$t" "$exe" -max_total_time="$secs" -timeout=$unit_limit \
    -print_final_stats=1 -artifact_prefix="$PWD/build/fuzz/logs/$t-" ${dict:+-dict="$dict"} "$corpus" \
    >"$log" 2>&1 || rc=$?
  tail -4 "$log"
  # A timed run ends with "Done N runs in S second(s)" once its time is up;
  # an interrupted or stuck one does not.
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -1)
  why=""
  if [ $rc != 0 ]; then
    why="status $rc"
  elif ! grep -q '^Done [0-9]* runs in [0-9]* second' "$log"; then
    why="stopped before its time was up"
  elif [ "${runs:-0}" -lt $((secs * min_rate)) ]; then
    why="ran ${runs:-0} inputs in $secs s"
  fi
  if [ -n "$why" ]; then
    echo "fuzz: $t FAILED: $why (build/fuzz/logs/$t.log)"
    failed="$failed $t"
  fi
done
if [ -n "$failed" ]; then
  echo "fuzz: failed:$failed"
  exit 1
fi
