#!/usr/bin/env bash
# Runs Skyloom against the simulator stand-in and the Zurich (LSZH) traffic scenario, then prints a
# summary. Everything the run writes (settings, log, stand-in state) goes to BUILD/last-run, which the
# next run replaces, so the user's own settings are never touched. Skyloom closes itself when the run's
# time is up; one that has not ended a minute later is killed, and the run fails (exit code 124).
#
#   ./run.sh [--minutes N] [--window] [--windows [--via-dll]]
#     --minutes N           how long Skyloom runs (default 3); a run longer than the bundled scenario
#                           plays a scenario made that long
#     --window              show the window on this display instead of a virtual one (Xvfb)
#     --windows             run the Windows program (build-windows/app/skyloom.exe) under Wine against
#                           the same Linux stand-ins; its known folders point into BUILD/last-run
#     --via-dll             with --windows: the program reaches the simulator stand-in through the
#                           simulator's client library, our test stand-in SimConnect.dll beside a copy
#                           of skyloom.exe in BUILD/last-run/program, instead of the stand-in transport
#   SKYLOOM_RUN_SECONDS     how long Skyloom runs, in seconds (wins over --minutes)
#   SKYLOOM_RUN_SPEED       replay speed factor (default 1)
#   SKYLOOM_RUN_TIME_SCALE  runs Skyloom and both stand-ins on a clock that many times as fast (1 to 10,
#                           default 1): the run's seconds take that much less real time
#   SKYLOOM_BUILD_DIR       the build folder (default build)
set -euo pipefail
cd "$(dirname "$0")"
repo=$(pwd)

usage() {
  sed -n '6,20p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

minutes=3
window=0
windows=0
via_dll=0
while [ $# -gt 0 ]; do
  case "$1" in
  --minutes)
    [ $# -ge 2 ] || usage
    minutes=$2
    shift 2
    ;;
  --minutes=*)
    minutes=${1#--minutes=}
    shift
    ;;
  --window)
    window=1
    shift
    ;;
  --windows)
    windows=1
    shift
    ;;
  --via-dll)
    via_dll=1
    shift
    ;;
  -h | --help) usage ;;
  *)
    echo "run.sh: unknown option '$1'" >&2
    usage
    ;;
  esac
done
[[ "$minutes" =~ ^[0-9]+$ ]] && [ "$minutes" -ge 1 ] && [ "$minutes" -le 1440 ] ||
  { echo "run.sh: --minutes needs a whole number from 1 to 1440, not '$minutes'" >&2; exit 2; }
seconds=${SKYLOOM_RUN_SECONDS:-$((minutes * 60))}
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -ge 1 ] ||
  { echo "run.sh: SKYLOOM_RUN_SECONDS needs a whole number of seconds, not '$seconds'" >&2; exit 2; }
speed=${SKYLOOM_RUN_SPEED:-1}
time_scale=${SKYLOOM_RUN_TIME_SCALE:-1}
awk -v t="$time_scale" 'BEGIN { exit !(t ~ /^[0-9]+(\.[0-9]+)?$/ && t >= 1 && t <= 10) }' ||
  { echo "run.sh: SKYLOOM_RUN_TIME_SCALE needs a number from 1 to 10, not '$time_scale'" >&2; exit 2; }
if [ "$via_dll" = 1 ] && [ "$windows" = 0 ]; then
  echo "run.sh: --via-dll needs --windows (only the Windows program loads SimConnect.dll)" >&2
  exit 2
fi
if [ "$window" = 1 ] && [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: --window needs a display (DISPLAY is not set)" >&2
  exit 2
fi

build_dir=${SKYLOOM_BUILD_DIR:-build}
run_targets=(skyloom skyloom-simstub skyloom-rtfeed skyloom-data skyloom_run_folder)
if [ "$windows" = 1 ]; then
  windows_dir=${SKYLOOM_WINDOWS_BUILD_DIR:-build-windows}
  [ -f "$windows_dir/app/skyloom.exe" ] && [ -x "$build_dir/tools/simstub/skyloom-simstub" ] ||
    SKYLOOM_WINDOWS=1 ./setup.sh
  export WINEPREFIX=$repo/$windows_dir/wine-prefix
  windows_targets=(skyloom skyloom-data skyloom_run_folder)
  [ "$via_dll" = 0 ] || windows_targets+=(simconnect_standin_dll)
  cmake --build "$windows_dir" -j "$(nproc)" --target "${windows_targets[@]}" >/dev/null
  # The program, its data files and working-folder template from the Windows build; the stand-ins
  # (and where the run's files go) from the Linux build.
  program_bin=$(cd "$windows_dir" && pwd)
  program=("$repo/tools/windows/wine.sh" "$program_bin/app/skyloom.exe")
else
  [ -x "$build_dir/app/skyloom" ] || ./setup.sh
fi
cmake --build "$build_dir" -j "$(nproc)" --target "${run_targets[@]}" >/dev/null
bin=$(cd "$build_dir" && pwd)
if [ "$windows" = 0 ]; then
  program_bin=$bin
  program=("$bin/app/skyloom")
fi

# The demo airport: Zurich, its reference point and elevation as in the airports table.
lszh_lat=47.4647
lszh_lon=8.5492
lszh_elev=1416

root=$bin/last-run
rm -rf -- "$root"
mkdir -p "$root"
pids=()
program_pid=
stop_all() {
  # The program first (its process group: xvfb-run, Xvfb and Skyloom), then the stand-ins.
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill -TERM -- "-$program_pid" 2>/dev/null || kill -TERM "$program_pid" 2>/dev/null || true
  fi
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap 'stop_all; exit 130' INT TERM
trap stop_all EXIT

# Through the library: a copy of the program with the stand-in library beside it (the build's own
# folder never holds one), told the simulator stand-in's address instead of the program.
sim_via=SKYLOOM_SIM_ADDRESS
env_unset=()
if [ "$via_dll" = 1 ]; then
  mkdir -p "$root/program"
  cp "$program_bin/app/skyloom.exe" "$program_bin/simconnect-standin/SimConnect.dll" "$root/program/"
  program=("$repo/tools/windows/wine.sh" "$root/program/skyloom.exe")
  sim_via=SKYLOOM_STANDIN_DLL_ADDRESS
  env_unset=(-u SKYLOOM_SIM_ADDRESS)
fi

work=$root/work
mkdir -p "$work"/{docs,input,output,airports} "$root"/{config,local}
mkdir -m 700 "$root/runtime"
cp "$program_bin"/run/input/*.enc "$work/input/"
cp "$program_bin"/run/docs/* "$work/docs/" 2>/dev/null || true
# The demo stand layout of LSZH as the user's airport parking file.
cp -r "$program_bin"/run/airports/. "$work/airports/"
packages=$root/config/"Microsoft Flight Simulator"/Packages
mkdir -p "$packages/Community" "$packages/Official"
# A small user-aitraffic package made from the demo catalogue: one model folder per type, one
# [FLTSIM.N] section per livery. A fresh start ticks the livery scan, so the run scans it into
# LiveriesScanned.xml.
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
# RealTraffic counts as running on this computer: the TCP link and its handshake run too.
mkdir -p "$root/config/InsideSystems" && touch "$root/config/InsideSystems/RealTraffic.jar"

# The scenario: the bundled one, or one made as long as the run when the run is longer.
replay=$repo/tools/rtfeed/replays/demo.txt
replay_seconds=$(tail -n 1 "$replay" | cut -f1)
replay_seconds=${replay_seconds%.*}
play_seconds=$(awk -v s="$seconds" -v v="$speed" 'BEGIN { printf "%d", s * v + 1 }')
if [ "$play_seconds" -gt "$replay_seconds" ]; then
  replay=$root/scenario.txt
  python3 "$repo/tools/rtfeed/replays/make_demo.py" --minutes $(((play_seconds + 59) / 60)) --out "$replay"
fi

free_port() { # a free TCP port on loopback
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
tcp_port=10747 # the PORT_NUMBER setting's default
# Skyloom listens on that fixed port for RealTraffic; while another run holds it (a test run, say),
# Skyloom would stop at once with a bind error. Wait up to five minutes for it to be free.
port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$tcp_port") 2>/dev/null; }
if port_busy; then
  echo "run.sh: TCP port $tcp_port is in use (another Skyloom run?); waiting for it to be free ..." >&2
  for _ in $(seq 60); do
    sleep 5
    port_busy || break
  done
  if port_busy; then
    echo "run.sh: TCP port $tcp_port is still in use; try again later" >&2
    exit 1
  fi
fi

# The simulator stand-in reads the same Community folder, so it knows the scanned titles. The ground
# around LSZH lies at its elevation; the user stands at the airport.
state=$root/sim-state.json
"$bin/tools/simstub/skyloom-simstub" --port "$sim_port" --community "$packages/Community" \
  --ground-area "$lszh_lat,$lszh_lon,8,$lszh_elev" --user "$lszh_lat,$lszh_lon,$lszh_elev,140,1" \
  --state-file "$state" --time-scale "$time_scale" >"$root/simstub.out" 2>&1 &
sim_pid=$!
pids+=("$sim_pid")

# A look at the stand-in's world every two seconds (SIGUSR1 makes it write its state file at once):
# which objects are on the ground and where, for the summary's landings, take-offs and stands left.
tracks=$root/tracks.txt
python3 "$repo/tools/run_summary.py" track "$state" "$sim_pid" "$tracks" "$time_scale" &
pids+=($!)

if [ "$window" = 1 ]; then
  display_how="on this display"
  launcher=()
else
  display_how="under Xvfb"
  launcher=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
clock_how=
[ "$time_scale" = 1 ] || clock_how=" on a clock $time_scale times as fast"
platform_how=
if [ "$windows" = 1 ]; then
  platform_how=" (the Windows program under Wine)"
  [ "$via_dll" = 0 ] || platform_how=" (the Windows program under Wine, through the stand-in SimConnect.dll)"
  # The program's known folders (roaming and local application data) are the run's config and local
  # folders, as XDG_CONFIG_HOME and XDG_DATA_HOME make them on Linux.
  tools/windows/wine.sh --warm
  shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
  tools/windows/wine.sh reg add "$shell_folders" /v AppData /t REG_EXPAND_SZ /d "Z:${root//\//\\}\\config" /f >/dev/null
  tools/windows/wine.sh reg add "$shell_folders" /v "Local AppData" /t REG_EXPAND_SZ /d "Z:${root//\//\\}\\local" /f >/dev/null
fi
echo "Skyloom$platform_how runs for $seconds s$clock_how $display_how against the simulator stand-in (port $sim_port) and the LSZH scenario ..."
# Its own process group, so that an interrupted run ends Xvfb and Skyloom with it.
(
  cd "$work"
  exec setsid env "${env_unset[@]}" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/local" XDG_RUNTIME_DIR="$root/runtime" \
    SKYLOOM_QUIT_AFTER="$seconds" "$sim_via=127.0.0.1:$sim_port" \
    SKYLOOM_TRAFFIC_PORT="$traffic_port" SKYLOOM_QNH_PORT="$qnh_port" SKYLOOM_TIME_SCALE="$time_scale" \
    "${launcher[@]}" "${program[@]}" >"$root/skyloom.out" 2>&1
) &
program_pid=$!
sleep 3
"$bin/tools/rtfeed/skyloom-rtfeed" play "$replay" --now --speed "$(awk -v v="$speed" -v t="$time_scale" 'BEGIN { print v * t }')" \
  --host 127.0.0.1 --traffic-port "$traffic_port" --qnh-port "$qnh_port" \
  --tcp "127.0.0.1:$tcp_port" --level 2 --version 10.0.0 --tcp-log "$root/rt-tcp.log" \
  >"$root/rtfeed.out" 2>&1 &
pids+=($!)

# Skyloom closes itself once the run's time is up (SKYLOOM_QUIT_AFTER, on the run's clock). If it has
# not ended a while after that, it hangs: it is killed and the run fails (exit code 124).
close_wait=60
limit=$(awk -v s="$seconds" -v t="$time_scale" 'BEGIN { r = s / t; printf "%d", (r == int(r) ? r : int(r) + 1) }')
sleep $((limit + close_wait)) &
sleeper=$!
rc=0
ended=
wait -n -p ended "$program_pid" "$sleeper" || rc=$?
hung=0
if [ "$ended" != "$program_pid" ]; then
  hung=1
  if grep -q -- ' s are up, the window closes' "$root/skyloom.out" 2>/dev/null; then
    hang_how="its window was told to close and the program did not end"
  else
    hang_how="its window was never told to close"
  fi
  echo "run.sh: Skyloom has not ended ${close_wait} s after its close was due (${limit} s into the run):" \
    "$hang_how; killing it" >&2
  kill -TERM -- "-$program_pid" 2>/dev/null || true
  for _ in $(seq 10); do
    kill -0 -- "-$program_pid" 2>/dev/null || break
    sleep 1
  done
  kill -KILL -- "-$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  rc=124
else
  kill "$sleeper" 2>/dev/null || true
  wait "$sleeper" 2>/dev/null || true
fi
program_pid=
# The stand-ins end on SIGTERM; the simulator stand-in writes its state file as it stops.
stop_all
pids=()

log=$work/Log.txt
# Static aircraft are created with a callsign ending in "*": the distinct ones the simulator stand-in
# saw (still there or removed).
count_statics() {
  [ -s "$state" ] || { echo 0; return; }
  python3 "$repo/tools/run_summary.py" statics "$state"
}
count() { grep -c "$@" 2>/dev/null || true; } # count [-E] PATTERN FILE
echo
echo "=== Skyloom run summary ==="
if [ "$hung" = 1 ]; then
  echo "exit code:                  $rc (killed ${close_wait} s after its close was due: $hang_how)"
else
  echo "exit code:                  $rc"
fi
echo "log:                        $(wc -l 2>/dev/null <"$log" || echo 0) lines"
grep -m1 -- '(utc) Skyloom version' "$log" | sed 's/^/  /' || true
grep -m1 -E -- 'MSFS 20[0-9]{2} \(' "$log" | sed 's/^/simulator:   /' || true
grep -m1 -- 'SimConnect: loaded ' "$log" | sed 's/^/library:     /' || true
grep -E -- 'Reader connected|RealTraffic' "$log" | head -5 | sed 's/^/feed:        /' || true
echo "lines sent to RealTraffic:  $(wc -l 2>/dev/null <"$root/rt-tcp.log" || echo 0)" \
  "(user position lines: $(count 'Qs121=' "$root/rt-tcp.log"), time lines: $(count 'Qs123=' "$root/rt-tcp.log"))"
echo "scanned liveries:           $(grep -m1 -oE -- '^[0-9]+ liveries in .*LiveriesScanned.xml' "$log" | cut -d' ' -f1 || echo 0)"
if [ -s "$state" ]; then
  python3 "$repo/tools/run_summary.py" counts "$state"
else
  echo "aircraft created:           0 (the simulator stand-in left no state file)"
fi
# The static parking at LSZH: the park airport, the static aircraft placed, the live aircraft that
# parked at stands and the learned file written when the airport was left at the end of the run.
grep -m1 -- 'The park airport is' "$log" | sed 's/^The park airport is /park airport:               /' || true
grep -m1 -E -- '^[0-9]+ positions \(' "$log" | sed 's/^/static parking:             /' || true
echo "static aircraft placed:     $(count_statics)"
# Live aircraft at stands (the engine's lines "<stand>: <callsign> arrived at stand" when an arrival
# has rolled onto its stand, "<stand>: <callsign> parks" when a flight first seen standing at a stand
# is created there), and what the simulator stand-in showed of the live aircraft: landings (in the air,
# then on the ground), take-offs (on the ground, then in the air), and aircraft created at a stand that
# moved off it (pushed back or pulled out).
python3 "$repo/tools/run_summary.py" stands "$log" "$tracks" || true
learned=$(grep -m1 -oE -- "'[^']*airports[/\\]learned[/\\][^']*' saved with [0-9]+ updates?" "$log" || true)
echo "learned file written:       ${learned:-none}"
# Error lines: the log's "==> " lines and the red status line's "Error ..." (a port another program holds).
echo "errors in the log:          $(count -E '^(==> |Error )' "$log")"
grep -E -- '^(==> |Error )' "$log" | head -10 | sed 's/^/  /' || true
grep -m1 -- 'Exiting:' "$log" | sed 's/^/  /' || true
echo "log file:                   $log"
echo "simulator stand-in state:   $state"
exit "$rc"
