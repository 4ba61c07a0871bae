#!/bin/sh
# Control path speed on the simulated board, side by side with a bare TPKT
# echo server (bench/control/tpkt_echo.cpp) in one run: the ping round trip
# (median, p99), pipelined pings per second (64 in flight), the serving
# process's CPU per ping (from /proc/PID/stat around each run) and the ratios
# server/echo; then the HDLC engine against its bare socket loop
# (bench_hdlc, when Google Benchmark is there).
#
#   tools/bench-control.sh [SECONDS]    (default 2 s per run; JOBS: build jobs)
#
# Release build in build/bench; the server runs on a board root of its own
# (build/bench/bench-board) with free loopback ports. A busy machine gives
# figures that say little: run it on a quiet one.
set -e
cd "$(dirname "$0")/.."
seconds=${1:-2}
jobs=${JOBS:-4}
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGW_TESTS=OFF -DGW_BENCH=ON >/dev/null
targets="server tpkt_echo control_ping"
if cmake --build "$build" --target help | grep bench_bench_hdlc >/dev/null; then
  targets="$targets bench_bench_hdlc"
fi
cmake --build "$build" -j "$jobs" --target $targets >/dev/null

root=$(pwd)/$build/bench-board
rm -rf "$root"
mkdir -p "$root"
client=$build/bench/control_ping
port=$("$client" --free-port)
auth=$("$client" --free-port)

spid=""
epid=""
cleanup() {
  [ -n "$spid" ] && kill "$spid" 2>/dev/null
  [ -n "$epid" ] && kill "$epid" 2>/dev/null
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

GW_BOARD_ROOT=$root GW_PORT_52000=$auth "$build/control/server" --port "$port" \
  >"$root/server.out" 2>"$root/server.err" &
spid=$!
"$build/bench/tpkt_echo" "$root/echo.port" &
epid=$!
i=0
while [ ! -s "$root/echo.port" ]; do
  i=$((i + 1))
  [ "$i" -gt 100 ] && { echo "the echo server did not start" >&2; exit 1; }
  sleep 0.05
done
eport=$(cat "$root/echo.port")

srv=$("$client" "$port" "$spid" "$seconds") || { cat "$root/server.err" >&2; exit 1; }
echo_=$("$client" "$eport" "$epid" "$seconds")

printf '%s\n%s\n' "$srv" "$echo_" | awk '
  {
    for (i = 1; i <= NF; i++) { split($i, kv, "="); v[NR, kv[1]] = kv[2] }
  }
  END {
    printf "%-34s %12s %12s %8s\n", "", "server", "echo", "ratio"
    row("round trip median (us)", "rtt_median_us")
    row("round trip p99 (us)", "rtt_p99_us")
    row("CPU per ping, one at a time (us)", "rtt_cpu_us")
    row("pipelined pings/s (window 64)", "rate")
    row("CPU per ping, pipelined (us)", "pipe_cpu_us")
    printf "(%s and %s pings one at a time, %s and %s pipelined)\n",
      v[1, "rtt_count"], v[2, "rtt_count"], v[1, "pipe_count"], v[2, "pipe_count"]
  }
  function row(name, key) {
    s = v[1, key]; e = v[2, key]
    printf "%-34s %12s %12s %7.2fx\n", name, s, e, (e > 0 ? s / e : 0)
  }'

hdlc=$build/bench/bench_bench_hdlc
if [ -x "$hdlc" ]; then
  "$hdlc" --benchmark_min_time=0.5 --benchmark_format=csv 2>/dev/null | awk -F, '
    /^"HdlcEngineWiredChannels"/ { engine = $7 }
    /^"BareSeqpacketSendRecv"/ { bare = $7 }
    END {
      if (engine > 0 && bare > 0)
        printf "HDLC engine %.0f frames/s, bare loop %.0f: %.2f of it\n", engine, bare, engine / bare
    }'
fi
