#!/bin/sh
# Builds the server and runs it on the simulated board; arguments are passed
# to the server (for example --port 20002). JOBS sets the build's jobs.
set -e
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# The server's own default, named here too so that the programs it starts
# (the modem stand-in of GW_STANDIN_PROGRAM) find the same board root.
export GW_BOARD_ROOT="${GW_BOARD_ROOT:-$(pwd)/build/board-root}"
cmake -S . -B build/run -DGW_TESTS=OFF -DGW_BENCH=OFF >/dev/null
cmake --build build/run -j "$jobs" --target server
exec build/run/server/server "$@"
