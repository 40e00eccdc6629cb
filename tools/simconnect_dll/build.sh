#!/bin/sh
# Builds, with MinGW, what the Wine tests of the simulator client need, into the folder given (default
# build/simconnect-wine):
#   SimConnect.dll             the stand-in library (tests only, never shipped)
#   incomplete/SimConnect.dll  the same without one export
#   binding_check.exe          the client API's checks, run under Wine by the Linux tests
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build/simconnect-wine}
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
flags="-std=c++20 -O2 -Wall -Wextra -Wpedantic -Wno-missing-field-initializers -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -I$root"
mkdir -p "$out/incomplete" "$out/objects"
standin="simconnect standin wire stream_win"
for f in $standin; do
    $cxx $flags -c "$root/platform/simconnect/$f.cpp" -o "$out/objects/$f.o"
done
$cxx $flags -c "$root/tools/simconnect_dll/standin_dll.cpp" -o "$out/objects/standin_dll.o"
${WINDRES:-x86_64-w64-mingw32-windres} "$root/tools/simconnect_dll/version.rc" -O coff -o "$out/objects/version.o"
objects="$out/objects/version.o"
for f in $standin standin_dll; do objects="$objects $out/objects/$f.o"; done
$cxx -shared -static -o "$out/SimConnect.dll" $objects "$root/tools/simconnect_dll/SimConnect.def" -lws2_32
$cxx -shared -static -o "$out/incomplete/SimConnect.dll" $objects \
    "$root/tools/simconnect_dll/SimConnect_incomplete.def" -lws2_32
# The program side: both transports.
mkdir -p "$out/objects/program"
program=""
for f in simconnect standin wire stream_win library_win; do
    $cxx $flags -DSKYLOOM_SIMCONNECT_LIBRARY -c "$root/platform/simconnect/$f.cpp" -o "$out/objects/program/$f.o"
    program="$program $out/objects/program/$f.o"
done
$cxx $flags -c "$root/tests/platform/simconnect/wine/binding_check.cpp" -o "$out/objects/program/binding_check.o"
$cxx -static -o "$out/binding_check.exe" $program "$out/objects/program/binding_check.o" -lws2_32 -lversion
