#!/usr/bin/env bash
# The UDP reader and the engine under a heavy or hostile feed: a running Skyloom (under Xvfb, against the
# simulator stand-in and RealTraffic's stand-in for the TCP link and QNH) receives `skyloom-rtfeed flood`
# traffic of a kind (default mixed: new flights, repeats, garbage, absurd numbers, 16-17 KB datagrams)
# at a set rate for a set time, 40 s after its start. Skyloom is asked to close half-way through the
# flood (--close during) or 70 s after it (--close after, the default). Afterwards the trial compares
# what the flood sent with the reader's own count and the system's drop count from Log.txt, and shows
# the machine's load, Skyloom's resident memory before the flood, at its highest and 60 s after the
# flood, the busiest second of its busiest thread but the reader's (the worker's engine passes), and
# how long the close took. Not part of ctest: it takes two minutes and more and its outcome depends on
# the machine.
#
#   tests/tools/udp_flood_trial.sh [--rate 20000] [--seconds 60] [--kind mixed|new|repeats]
#                                  [--close during|after]
#   SKYLOOM_BUILD_DIR   the build folder (default build)
# Exit code 0 when the close ended within 20 s and, with --close after, no datagram was lost and the
# memory was back within 50 MB of its level before the flood a minute after it; 1 otherwise; 2 when the
# trial could not be run.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)

rate=20000
seconds=60
kind=mixed
close=after
while [ $# -gt 0 ]; do
  case "$1" in
  --rate) rate=$2; shift 2 ;;
  --seconds) seconds=$2; shift 2 ;;
  --kind) kind=$2; shift 2 ;;
  --close) close=$2; shift 2 ;;
  *) sed -n '14,17p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
[[ "$rate" =~ ^[0-9]+$ && "$seconds" =~ ^[0-9]+$ ]] || { echo "whole numbers, please" >&2; exit 2; }
[[ "$kind" =~ ^(mixed|new|repeats)$ && "$close" =~ ^(during|after)$ ]] || { echo "bad --kind or --close" >&2; exit 2; }

build_dir=${SKYLOOM_BUILD_DIR:-build}
bin=$(cd "$build_dir" && pwd)
for exe in app/skyloom tools/simstub/skyloom-simstub tools/rtfeed/skyloom-rtfeed; do
  [ -x "$bin/$exe" ] || { echo "missing $bin/$exe: build first" >&2; exit 2; }
done

root=$bin/flood-trial
rm -rf -- "$root"
work=$root/work
mkdir -p "$work"/{docs,input,output,airports} "$root"/{config,local}
mkdir -m 700 "$root/runtime"
cp "$bin"/run/input/*.enc "$work/input/"
cp "$bin"/run/docs/* "$work/docs/" 2>/dev/null || true
cp -r "$bin"/run/airports/. "$work/airports/"
mkdir -p "$root/config/Microsoft Flight Simulator/Packages/"{Community,Official} "$root/config/InsideSystems"
touch "$root/config/InsideSystems/RealTraffic.jar" # RealTraffic runs on this computer: the TCP link runs
# A small AI package made from the demo catalogue, as run.sh makes it (Skyloom needs one to start).
packages=$root/config/"Microsoft Flight Simulator"/Packages
aitraffic=$packages/Community/user-aitraffic
mkdir -p "$aitraffic"
awk -v base="$aitraffic/SimObjects/Airplanes" '
  function attr(name,   m) { return match($0, name "=\"[^\"]*\"") ? substr($0, RSTART + length(name) + 2, RLENGTH - length(name) - 3) : "" }
  /<liv / {
    type = attr("type"); dir = base "/Demo_" type; file = dir "/aircraft.cfg"
    if (!(type in count)) {
      system("mkdir -p \"" dir "\"")
      printf "[VERSION]\r\nmajor = 1\r\n\r\n[GENERAL]\r\nicao_type_designator = \"%s\"\r\n", type > file
      count[type] = 0
    }
    printf "\r\n[FLTSIM.%d]\r\ntitle = \"%s\"\r\nicao_airline = %s\r\n", count[type]++, attr("title"), attr("airl") >> file
    if (attr("atcid") != "") printf "atc_id = %s\r\n", attr("atcid") >> file
    printf "atc_parking_types = %s\r\n", (attr("cargo") == "true" ? "CARGO" : "GATE") >> file
    close(file)
  }' "$repo/tests/data/liveries/LiveriesScanned.xml"
echo '{"title": "user AI traffic"}' >"$aitraffic/manifest.json"

free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
  echo 47001
}
sim_port=$(free_port)
traffic_port=$(free_port)
qnh_port=$(free_port)
unused_port=$(free_port) # the replay's own traffic goes nowhere: only the flood reaches the reader

pids=()
program_pid=
stop_all() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill -TERM -- "-$program_pid" 2>/dev/null || kill -TERM "$program_pid" 2>/dev/null || true
  fi
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap 'stop_all; exit 130' INT TERM
trap stop_all EXIT

# Skyloom's TCP server takes its default port (10747); another run on this machine may hold it.
for _ in $(seq 300); do
  (exec 3<>/dev/tcp/127.0.0.1/10747) 2>/dev/null || break
  sleep 1
done

lszh="47.4647,8.5492"
"$bin/tools/simstub/skyloom-simstub" --port "$sim_port" --community "$root/config/Microsoft Flight Simulator/Packages/Community" \
  --ground-area "$lszh,8,1416" --user "$lszh,1416,140,1" >"$root/simstub.out" 2>&1 &
pids+=($!)

# The flood starts 40 s after Skyloom; the close comes half-way through it or 70 s after it.
flood_at=40
if [ "$close" = during ]; then
  run_for=$((flood_at + seconds / 2))
else
  run_for=$((flood_at + seconds + 70))
fi
launched=$(date +%s.%N)
(
  cd "$work"
  exec setsid env XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/local" XDG_RUNTIME_DIR="$root/runtime" \
    SKYLOOM_QUIT_AFTER="$run_for" SKYLOOM_SIM_ADDRESS="127.0.0.1:$sim_port" \
    SKYLOOM_TRAFFIC_PORT="$traffic_port" SKYLOOM_QNH_PORT="$qnh_port" \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/app/skyloom" >"$root/skyloom.out" 2>&1
) &
program_pid=$!
sleep 2
"$bin/tools/rtfeed/skyloom-rtfeed" play "$repo/tools/rtfeed/replays/demo.txt" --now \
  --host 127.0.0.1 --traffic-port "$unused_port" --qnh-port "$qnh_port" \
  --tcp "127.0.0.1:10747" --level 2 --version 10.0.0 >"$root/rtfeed-play.out" 2>&1 &
pids+=($!)

log=$work/Log.txt
for _ in $(seq 300); do
  grep -q 'Traffic Reader connected' "$log" 2>/dev/null && break
  sleep 0.1
done
grep -q 'Traffic Reader connected' "$log" 2>/dev/null ||
  { echo "the traffic reader did not start; see $log and $root/skyloom.out" >&2; exit 2; }

# Skyloom's own process (in the session the trial started) and its threads: every second its resident
# memory and each thread's processor time in clock ticks, "time rss_kB name:tid:ticks ...".
skyloom_pid=
for _ in $(seq 100); do
  skyloom_pid=$(pgrep -s "$program_pid" -x skyloom || true)
  [ -n "$skyloom_pid" ] && break
  sleep 0.1
done
[ -n "$skyloom_pid" ] || { echo "Skyloom's process not found" >&2; exit 2; }
samples=$root/samples.txt
(
  while [ -r "/proc/$skyloom_pid/status" ]; do
    line="$(date +%s.%N) $(awk '/^VmRSS/ { print $2 }' "/proc/$skyloom_pid/status" 2>/dev/null)"
    for task in /proc/"$skyloom_pid"/task/*; do
      stat=$(cat "$task/stat" 2>/dev/null) || continue
      read -r -a f <<<"${stat##*) }"
      name=$(tr ' ' _ 2>/dev/null <"$task/comm")
      line+=" $name:${task##*/}:$((f[11] + f[12]))"
    done
    echo "$line"
    sleep 1
  done >"$samples"
) &
pids+=($!)
sleep "$(awk -v l="$launched" -v n="$(date +%s.%N)" -v a="$flood_at" 'BEGIN { d = l + a - n; print (d > 0 ? d : 0) }')"

kernel_drops() { awk '/^Udp:/ { if (!n++) { for (i = 1; i <= NF; i++) col[$i] = i } else print $col["RcvbufErrors"] }' /proc/net/snmp; }
before=$(kernel_drops)
echo "load before: $(uptime)"
echo "flooding 127.0.0.1:$traffic_port with $rate datagrams a second for $seconds s ..."
flood_start=$(date +%s.%N)
"$bin/tools/rtfeed/skyloom-rtfeed" flood --rate "$rate" --seconds "$seconds" --traffic-port "$traffic_port" \
  --kind "$kind" | tee "$root/flood.out"
flood_end=$(date +%s.%N)
echo "load after:  $(uptime)"
after=$(kernel_drops)

rc=0
wait "$program_pid" || rc=$?
ended=$(date +%s.%N)
program_pid=
stop_all
pids=()

# Memory: the last sample before the flood, the highest, and the last one up to 60 s after the flood.
memory=$(awk -v s="$flood_start" -v e="$flood_end" '
  $2 == "" { next }
  $1 <= s { before = $2 } { if ($2 > peak) peak = $2 } $1 <= e + 60 { after = $2; at = $1 - e }
  END { printf "%d %d %d %.0f", before / 1024, peak / 1024, after / 1024, at }' "$samples")
read -r rss_before rss_peak rss_after rss_after_at <<<"$memory"
# The busiest thread but the reader's from the flood's start on, and its busiest stretch between two
# samples as milliseconds of processor time a second (a loaded machine samples less often than each second).
busiest=$(awk -v s="$flood_start" -v tick="$(getconf CLK_TCK)" '
  $1 < s - 1 { next }
  {
    dt = prev ? $1 - prev : 0; prev = $1
    for (i = 3; i <= NF; i++) {
      split($i, f, ":"); key = f[1] ":" f[2]
      if ((key in last) && dt > 0) { d = f[3] - last[key]; total[key] += d; if (d / dt > most[key]) most[key] = d / dt }
      last[key] = f[3]
    }
  }
  END {
    for (k in total) if (k !~ /^Traffic_Reader/ && total[k] > best) { best = total[k]; name = k }
    printf "%s %.0f", name, most[name] * 1000 / tick
  }' "$samples")

sent=$(grep -oE '[0-9]+ datagrams sent' "$root/flood.out" | cut -d' ' -f1)
oversized=$(sed -nE 's/.* ([0-9]+) of 16384 bytes or more.*/\1/p' "$root/flood.out")
line=$(grep -E 'Traffic Reader: [0-9]+ datagrams received' "$log" | tail -n 1 || true)
received=$(sed -nE 's/.*Traffic Reader: ([0-9]+) datagrams received.*/\1/p' <<<"$line")
dropped=$(sed -nE 's/.* received, ([0-9]+) dropped by the system.*/\1/p' <<<"$line")
echo
echo "=== UDP flood trial ==="
echo "Skyloom exit code:               $rc"
echo "sent by the flood:               ${sent:-?}"
echo "counted by the Traffic Reader:   ${received:-? (no count in the log)}"
echo "dropped on its socket (kernel):  ${dropped:-?}"
# The datagrams too long for the reader that reached it: its "buffer overrun" lines and their summaries
# (the system may have dropped others of them).
overruns=$(awk '/buffer overrun: [0-9]+ bytes/ { n++ } /more lines like "buffer overrun"/ { match($0, /: [0-9]+ more/); n += substr($0, RSTART + 2, RLENGTH - 7) } END { print n + 0 }' "$log")
echo "too long for the reader:         ${oversized:-?} sent, $overruns reached it"
lost=$(( ${sent:-0} - ${received:-0} - ${dropped:-0} - overruns ))
echo "lost (sent - counted - dropped - too long): $lost"
echo "UDP receive-buffer errors on this machine during the flood (all sockets): $((after - before))"
close_s=$(awk -v l="$launched" -v r="$run_for" -v e="$ended" 'BEGIN { printf "%.1f", e - l - r }')
echo "resident memory (MB): ${rss_before} before the flood, ${rss_peak} at most, ${rss_after} ${rss_after_at} s after it"
echo "busiest thread but the reader's (name:id, its most ms of processor time a second): $busiest"
echo "close asked for ($close the flood) to the program's end: ${close_s} s"
grep -E 'receive buffer|dropped by the system so far|adding stack was full|live list is full' "$log" |
  sed 's/^/log: /' || true
echo "log file: $log"
ok=1
# A close during the flood leaves the rest of it to a closed port: only the close and the memory count.
[ "$close" = during ] || { [ -n "$received" ] && [ "$lost" = 0 ]; } || ok=0
[ "$close" = during ] || [ $((rss_after - rss_before)) -le 50 ] || ok=0
awk -v c="$close_s" 'BEGIN { exit !(c <= 20) }' || ok=0
[ "$ok" = 1 ]
