#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine (the build's CMAKE_CROSSCOMPILING_EMULATOR):
#
#   tools/windows/wine.sh program.exe [arguments]
#   tools/windows/wine.sh --warm     makes the prefix when missing and keeps one Wine server running
#                                    for it (the later programs start in a fraction of a second)
#   tools/windows/wine.sh --stop     ends the prefix's Wine server and every program in it
#
# WINEPREFIX: the prefix (default ~/.cache/skyloom/wine-prefix); it is made on first use without the
# Mono and Gecko installers. Wine's own messages are off unless WINEDEBUG says otherwise.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/skyloom/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine || command -v wine-stable)
server=$(command -v wineserver || true)
[ -n "$server" ] || server=/usr/lib/wine/wineserver

# A program that crashes ends at once with its exception's code (0xC0000005 for a page fault; the shell
# sees its low byte), so that its test fails at once: the debugger Wine starts by default (winedbg
# --auto) prints a dump and then ends the program with exit code 0, or waits. The prefix names a
# debugger that does not exist instead; the mark file says that it has been set.
no_debugger_mark=$WINEPREFIX/skyloom-no-debugger

make_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && [ -f "$no_debugger_mark" ] && return
  mkdir -p "$(dirname "$WINEPREFIX")"
  # A first start makes the prefix; two at once would race.
  (
    flock 9
    made=0
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$wine" wineboot -i >/dev/null 2>&1 || true
      made=1
    fi
    if [ ! -f "$no_debugger_mark" ]; then
      key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
      "$wine" reg add "$key" /v Debugger /t REG_SZ /d false /f >/dev/null 2>&1 &&
        "$wine" reg add "$key" /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1 && touch "$no_debugger_mark"
    fi
    # A new prefix's server ends (and saves the registry) before anything else starts one; an older
    # prefix's server may be a kept one (--warm), which a wait would not see end.
    [ "$made" = 0 ] || "$server" -w
  ) 9>"$WINEPREFIX.lock"
}

case "${1:-}" in
--warm)
  make_prefix
  # It fails when a server already runs for the prefix (a run in the last ten minutes): that one serves.
  "$server" -p 600 </dev/null >/dev/null 2>&1 || true
  ;;
--stop)
  [ -d "$WINEPREFIX" ] && "$server" -k 2>/dev/null || true
  ;;
"")
  echo "usage: $0 program.exe [arguments] | --warm | --stop" >&2
  exit 2
  ;;
*)
  make_prefix
  exec "$wine" "$@"
  ;;
esac
