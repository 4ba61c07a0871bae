#!/bin/sh
# Control path speed on the simulated board, side by side with a bare TPKT
# echo server (bench/control/tpkt_echo.cpp) in one run: the ping round trip
# (median, p99), pipelined pings per second (64 in flight), the serving
# process's CPU per ping (from /proc/PID/stat around each run) and the ratios
# server/echo; then the HDLC engine against its bare socket loop
# (bench_hdlc, when Google Benchmark is there).
#
#   tools/bench-control.sh [SECONDS [ROUNDS]]
#                         (default 2 s per run, 3 rounds; JOBS: build jobs)
#
# Release build in build/bench; the server runs on a board root of its own
# (build/bench/bench-board) with free loopback ports. A busy machine gives
# figures that say little: run it on a quiet one.
set -e
cd "$(dirname "$0")/.."
seconds=${1:-2}
rounds=${2:-3}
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
# One call for both ports: two calls could each find the same port free.
ports=$("$client" --free-port 2)
port=$(echo "$ports" | sed -n 1p)
auth=$(echo "$ports" | sed -n 2p)

spid=""
epid=""
cleanup() {
  [ -n "$spid" ] && kill "$spid" 2>/dev/null
  [ -n "$epid" ] && kill "$epid" 2>/dev/null
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

GW_BOARD_ROOT=$root GW_PORT_52000=$auth "$build/server/server" --port "$port" \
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

# Rounds in turns, server then echo, so that both see the same load; each
# figure is the median over the rounds.
: >"$root/server.figures"
: >"$root/echo.figures"
i=1
while [ "$i" -le "$rounds" ]; do
  "$client" "$port" "$spid" "$seconds" >>"$root/server.figures" || { cat "$root/server.err" >&2; exit 1; }
  "$client" "$eport" "$epid" "$seconds" >>"$root/echo.figures"
  i=$((i + 1))
done

awk '
  FNR == 1 { file++ }
  {
    for (i = 1; i <= NF; i++) {
      split($i, kv, "=")
      n = ++count[file, kv[1]]
      v[file, kv[1], n] = kv[2]
    }
  }
  function median(f, key,   n, i, j, t, a) {
    n = count[f, key]
    for (i = 1; i <= n; i++) a[i] = v[f, key, i]
    for (i = 2; i <= n; i++)
      for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  function row(name, key,   s, e) {
    s = median(1, key); e = median(2, key)
    printf "%-34s %12s %12s %7.2fx\n", name, s, e, (e > 0 ? s / e : 0)
  }
  END {
    printf "%-34s %12s %12s %8s\n", "median of " count[1, "rate"] " rounds", "server", "echo", "ratio"
    row("round trip median (us)", "rtt_median_us")
    row("round trip p99 (us)", "rtt_p99_us")
    row("CPU per ping, one at a time (us)", "rtt_cpu_us")
    row("pipelined pings/s (window 64)", "rate")
    row("CPU per ping, pipelined (us)", "pipe_cpu_us")
  }' "$root/server.figures" "$root/echo.figures"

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
