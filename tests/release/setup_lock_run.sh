#!/usr/bin/env bash
# ./setup.sh while another program holds apt's package-lists lock, as Debian's daily apt timer does soon
# after a machine boots. Needs root (or sudo) and the network: not part of ctest.
#
#   tests/release/setup_lock_run.sh [SECONDS]
#
# 1. The lock held for SECONDS (default 20) with a wait longer than that: setup.sh says what it waits for,
#    updates the package lists once the lock is free and ends with 0.
# 2. The lock held for longer than a wait of 10 seconds: setup.sh ends with a plain sentence and 1.
# The lock is taken as apt takes it (an fcntl lock; flock(1) would not keep apt out), and it is released
# when the holder ends, also when this script is interrupted.
set -euo pipefail
cd "$(dirname "$0")/../.."

hold_seconds=${1:-20}
lock=/var/lib/apt/lists/lock
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

holder=
release() {
  if [ -n "$holder" ]; then
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    holder=
  fi
}
trap release EXIT

# Holds the lock for $1 seconds in the background; returns once it is held.
hold_lock() {
  local ready
  ready=$(mktemp -u)
  mkfifo "$ready"
  "${sudo_cmd[@]}" python3 -c '
import fcntl, sys, time
f = open(sys.argv[1], "w")
fcntl.lockf(f, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(float(sys.argv[2]))
' "$lock" "$1" >"$ready" &
  holder=$!
  read -r _ <"$ready"
  rm -f "$ready"
  echo "[lock] $lock held for $1 s by process $holder"
}

run_setup() { # wait seconds
  local started=$SECONDS rc=0
  SKYLOOM_APT_UPDATE=1 SKYLOOM_APT_LOCK_WAIT=$1 ./setup.sh >"$out" 2>&1 || rc=$?
  grep -v -e '^\[' -e '^-- ' -e '^$' "$out" | head -n 20 | sed 's/^/  | /' || true
  echo "[setup] ended with $rc after $((SECONDS - started)) s"
  return "$rc"
}

out=$(mktemp)
echo "== 1: the lock held for $hold_seconds s, setup.sh waits up to 900 s"
hold_lock "$hold_seconds"
rc1=0
run_setup 900 || rc1=$?
release

echo "== 2: the lock held for 60 s, setup.sh waits up to 10 s"
hold_lock 60
rc2=0
run_setup 10 || rc2=$?
release
rm -f "$out"

if "${sudo_cmd[@]}" python3 -c '
import fcntl, sys
fcntl.lockf(open(sys.argv[1], "w"), fcntl.LOCK_EX | fcntl.LOCK_NB)' "$lock"; then
  echo "[lock] free again"
else
  echo "[lock] still held" && exit 1
fi
[ "$rc1" = 0 ] && [ "$rc2" = 1 ] && echo "setup_lock_run: passed" && exit 0
echo "setup_lock_run: failed (expected 0 and 1, got $rc1 and $rc2)" >&2
exit 1
