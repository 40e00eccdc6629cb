#!/usr/bin/env bash
# What an idle Skyloom costs: the program runs (under Xvfb) against the simulator stand-in and
# RealTraffic's stand-in for the TCP link and QNH, with no traffic at all. After it has settled, the
# script reads each thread's CPU time (utime + stime from /proc/PID/task/*/stat, in clock ticks) at the
# start and at the end of a measuring window (once the cycle runs), and prints the ticks each thread
# used, by thread name, for every round and the median over the rounds. With --reference, every round
# runs that program too (first one, then the other, the order turning each round), and the table shows
# both side by side. Not part of ctest: a round takes a minute and a half or more, and its figures
# depend on the machine (run it without nice, while the machine is as quiet as it gets).
#
#   tools/idle_cpu.sh [--rounds 3] [--seconds 60] [--settle 10] [--reference PATH/skyloom]
#   SKYLOOM_BUILD_DIR   the build folder (default build); the stand-ins come from it, and so does the
#                       program measured
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")/.."
repo=$(pwd)

rounds=3
seconds=60
settle=10
reference=
while [ $# -gt 0 ]; do
  case "$1" in
  --rounds) rounds=$2; shift 2 ;;
  --seconds) seconds=$2; shift 2 ;;
  --settle) settle=$2; shift 2 ;;
  --reference) reference=$(cd "$caller" && realpath -- "$2"); shift 2 ;;
  *) sed -n '12,14p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
[[ "$rounds" =~ ^[0-9]+$ && "$seconds" =~ ^[0-9]+$ && "$settle" =~ ^[0-9]+$ ]] ||
  { echo "whole numbers, please" >&2; exit 2; }
# Thread ids and names are read by the program's process name.
[ -z "$reference" ] || [ "$(basename "$reference")" = skyloom -a -x "$reference" ] ||
  { echo "--reference needs an executable named skyloom, not '$reference'" >&2; exit 2; }

build_dir=${SKYLOOM_BUILD_DIR:-build}
bin=$(cd "$build_dir" && pwd)
for exe in app/skyloom tools/simstub/skyloom-simstub tools/rtfeed/skyloom-rtfeed; do
  [ -x "$bin/$exe" ] || { echo "missing $bin/$exe: build first" >&2; exit 2; }
done

root=$bin/idle-cpu
rm -rf -- "$root"
mkdir -p "$root"
# No traffic: one QNH datagram at the start, and a last line an hour later that keeps the player (and
# with it the TCP link) running.
replay=$root/idle.txt
printf '0.0\tQ\t{"ICAO":"LSZH","QNH":1018,"METAR":"LSZH 101100Z 24008KT 9999 Q1018 NOSIG"}\n' >"$replay"
printf '3600.0\tQ\t{"ICAO":"LSZH","QNH":1018,"METAR":"LSZH 101100Z 24008KT 9999 Q1018 NOSIG"}\n' >>"$replay"

# The folders a run needs, as run.sh makes them.
make_run_folder() {
  local run=$1
  local work=$run/work
  mkdir -p "$work"/{docs,input,output,airports} "$run"/{config,local}
  mkdir -m 700 "$run/runtime"
  cp "$bin"/run/input/*.enc "$work/input/"
  cp "$bin"/run/docs/* "$work/docs/" 2>/dev/null || true
  cp -r "$bin"/run/airports/. "$work/airports/"
  local packages=$run/config/"Microsoft Flight Simulator"/Packages
  mkdir -p "$packages"/{Community,Official} "$run/config/InsideSystems"
  touch "$run/config/InsideSystems/RealTraffic.jar" # RealTraffic runs on this computer: the TCP link runs
  local aitraffic=$packages/Community/user-aitraffic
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
}

free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
  echo 47001
}

pids=()
program_pid=
stop_all() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill -TERM -- "-$program_pid" 2>/dev/null || kill -TERM "$program_pid" 2>/dev/null || true
  fi
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  program_pid=
  pids=()
}
trap 'stop_all; exit 130' INT TERM
trap stop_all EXIT

# One line a thread: tid, ticks (utime + stime), name. The name sits in parentheses and may hold spaces.
thread_ticks() {
  local pid=$1 t
  for t in /proc/"$pid"/task/*; do
    sed -E 's/^([0-9]+) \((.*)\) (.*)$/\1\t\3\t\2/' "$t/stat" 2>/dev/null |
      awk -F'\t' '{ split($2, f, " "); print $1 "\t" f[12] + f[13] "\t" $3 }' || true
  done
}
process_ticks() { # utime + stime of a whole process
  sed -E 's/^.*\) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $12 + $13 }' || echo 0
}

results=$root/results.tsv # program, round, thread name, ticks
: >"$results"
# One measurement: measure LABEL ROUND PROGRAM
measure() {
  local label=$1 round=$2 program=$3
  local run=$root/$label-$round
  make_run_folder "$run"
  # Skyloom's TCP server takes its default port (10747); another run on this machine may hold it.
  for _ in $(seq 300); do
    (exec 3<>/dev/tcp/127.0.0.1/10747) 2>/dev/null || break
    sleep 1
  done
  sim_port=$(free_port)
  traffic_port=$(free_port)
  qnh_port=$(free_port)
  lszh="47.4647,8.5492"
  "$bin/tools/simstub/skyloom-simstub" --port "$sim_port" \
    --community "$run/config/Microsoft Flight Simulator/Packages/Community" \
    --ground-area "$lszh,8,1416" --user "$lszh,1416,140,1" >"$run/simstub.out" 2>&1 &
  sim_pid=$!
  pids+=("$sim_pid")
  (
    cd "$run/work"
    exec setsid env XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/local" XDG_RUNTIME_DIR="$run/runtime" \
      SKYLOOM_QUIT_AFTER=$((settle + seconds + 120)) SKYLOOM_SIM_ADDRESS="127.0.0.1:$sim_port" \
      SKYLOOM_TRAFFIC_PORT="$traffic_port" SKYLOOM_QNH_PORT="$qnh_port" \
      xvfb-run -a -s "-screen 0 1280x1024x24" "$program" >"$run/skyloom.out" 2>&1
  ) &
  program_pid=$!
  sleep 2
  "$bin/tools/rtfeed/skyloom-rtfeed" play "$replay" --now --host 127.0.0.1 --traffic-port "$traffic_port" \
    --qnh-port "$qnh_port" --tcp "127.0.0.1:10747" --level 2 --version 10.0.0 >"$run/rtfeed.out" 2>&1 &
  feed_pid=$!
  pids+=("$feed_pid")

  log=$run/work/Log.txt
  for _ in $(seq 300); do
    grep -q 'Traffic Reader connected' "$log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q 'Traffic Reader connected' "$log" 2>/dev/null ||
    { echo "round $round: Skyloom did not start; see $log and $run/skyloom.out" >&2; exit 2; }
  # With no traffic the main run waits 15 s for some before its cycle starts.
  for _ in $(seq 600); do
    grep -q 'No traffic in this region' "$log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q 'No traffic in this region' "$log" 2>/dev/null ||
    { echo "round $round: the cycle did not start; see $log" >&2; exit 2; }
  pid=$(pgrep -s "$program_pid" -x skyloom | head -n 1 || true)
  [ -n "$pid" ] || { echo "round $round: no skyloom process found" >&2; exit 2; }
  sleep "$settle"

  thread_ticks "$pid" >"$run/before.tsv"
  stubs_before=$(($(process_ticks "$sim_pid") + $(process_ticks "$feed_pid")))
  sleep "$seconds"
  thread_ticks "$pid" >"$run/after.tsv"
  stubs_after=$(($(process_ticks "$sim_pid") + $(process_ticks "$feed_pid")))
  kill -0 "$pid" 2>/dev/null || { echo "round $round: Skyloom ended before the window did; see $log" >&2; exit 2; }
  stop_all

  # Threads by name. The main thread is the window's; threads without a name of their own (the
  # process's name) are told apart by the order they started in (thread ids grow).
  sort -n -o "$run/after.tsv" "$run/after.tsv"
  awk -F'\t' -v round="$label\t$round" -v pid="$pid" -v stubs=$((stubs_after - stubs_before)) '
    FNR == NR { before[$1] = $2; next }
    {
      used = $2 - ($1 in before ? before[$1] : 0); total += used
      name = $3
      if ($1 == pid) name = "main (window)"
      else if (name == "skyloom") name = sprintf("skyloom #%02d", ++unnamed)
      ticks[name] += used
    }
    END {
      for (name in ticks) print round "\t" name "\t" ticks[name]
      print round "\t= whole program\t" total
      print round "\t= both stand-ins\t" stubs
    }' "$run/before.tsv" "$run/after.tsv" >>"$results"
  echo "round $round, $label: $(awk -F'\t' -v l="$label" -v r="$round" '$1 == l && $2 == r && $3 == "= whole program" { print $4 }' "$results") ticks in $seconds s"
}

for round in $(seq "$rounds"); do
  if [ -z "$reference" ]; then
    measure program "$round" "$bin/app/skyloom"
  elif ((round % 2)); then
    measure reference "$round" "$reference"
    measure program "$round" "$bin/app/skyloom"
  else
    measure program "$round" "$bin/app/skyloom"
    measure reference "$round" "$reference"
  fi
done

echo
echo "=== Idle CPU: clock ticks ($(getconf CLK_TCK) a second) each thread used in $seconds s, $rounds rounds ==="
python3 - "$results" "$rounds" <<'EOF'
import statistics, sys
rounds = int(sys.argv[2])
ticks = {}  # (thread, program) -> {round: ticks}
programs = []
for line in open(sys.argv[1]):
    program, r, name, t = line.rstrip('\n').split('\t')
    ticks.setdefault((name, program), {})[int(r)] = int(t)
    if program not in programs:
        programs.append(program)
programs.sort(key=lambda p: p != 'reference')
def per_round(name, program):
    got = ticks.get((name, program), {})
    return [got.get(r, 0) for r in range(1, rounds + 1)]
names = sorted({n for n, _ in ticks},
               key=lambda n: (n.startswith('='), -max(statistics.median(per_round(n, p)) for p in programs), n))
print(f"{'thread':24}" + ''.join(f"{p + ': median (rounds)':>34}" for p in programs))
for name in names:
    cells = []
    for p in programs:
        per = per_round(name, p)
        cells.append(f"{statistics.median(per):g} ({' '.join(map(str, per))})")
    print(f"{name:24}" + ''.join(f"{c:>34}" for c in cells))
EOF
