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

make_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return
  mkdir -p "$(dirname "$WINEPREFIX")"
  # A first start makes the prefix; two at once would race.
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot -i >/dev/null 2>&1 || true
    "$server" -w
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
