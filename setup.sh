#!/usr/bin/env bash
# Installs the Debian packages Skyloom needs and builds what ./run.sh runs into build/: the program,
# the two stand-ins and the data files (./test.sh builds the tests and benchmarks it runs).
#
#   SKYLOOM_WINDOWS=1 ./setup.sh   also the Windows build in build-windows/: the MinGW-w64 toolchain
#                                  and Wine, the libraries cross-built once into a cache outside the
#                                  clone (tools/windows/build-deps.sh), and skyloom.exe with its data
#                                  files (the stand-ins stay Linux programs, from build/)
#   SKYLOOM_FUZZ=1 ./setup.sh      also clang and libFuzzer for the fuzz targets (tests/fuzz/ci.sh)
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake ccache pkg-config
          libfmt-dev nlohmann-json3-dev libmsgsl-dev libpugixml-dev libsodium-dev
          libcurl4-openssl-dev libssl-dev libzip-dev libwxgtk3.2-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          xvfb xauth python3
          groff poppler-utils) # the manual (docs/Manual.pdf) and its text for the release checks
# SKYLOOM_FUZZ=1: clang and its libFuzzer runtime for the fuzz targets (tests/fuzz/ci.sh).
if [ "${SKYLOOM_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-dev)
fi
windows=${SKYLOOM_WINDOWS:-0}
if [ "$windows" = 1 ]; then
  packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev autoconf automake libtool
             dpkg-dev wine64 wine zip)
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt_get() {
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 "$@"
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
updated=0
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  updated=1
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Only what ./run.sh needs; ./test.sh builds the rest.
run_targets=(skyloom skyloom-simstub skyloom-rtfeed skyloom-data skyloom_run_folder)
build_dir=${SKYLOOM_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=${SKYLOOM_BUILD_TYPE:-RelWithDebInfo} ${SKYLOOM_CMAKE_ARGS:-}
cmake --build "$build_dir" -j "$(nproc)" --target "${run_targets[@]}"

if [ "$windows" = 1 ]; then
  # The libraries come from Debian's source packages: a deb-src entry for this machine's release.
  if ! apt-cache showsrc --only-source fmtlib 2>/dev/null | grep -q '^Version:'; then
    . /etc/os-release
    # The same mirrors, suites and keyrings as the machine's own entries (a mirror or a proxy keeps working).
    entry=$(python3 tools/windows/deb_src_entry.py "$VERSION_CODENAME") ||
      { echo "setup: no apt entry of Debian $VERSION_CODENAME found to make a deb-src entry from" >&2; exit 1; }
    echo "Adding a deb-src entry for $VERSION_CODENAME"
    printf '%s\n' "$entry" | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/skyloom-src.sources >/dev/null
    apt_get update -qq
  elif [ "$updated" = 0 ] && ! tools/windows/build-deps.sh --print-prefix >/dev/null; then
    apt_get update -qq # the cache is to be built: from the newest sources
  fi
  deps=$(tools/windows/build-deps.sh | tail -n 1)
  windows_dir=${SKYLOOM_WINDOWS_BUILD_DIR:-build-windows}
  cmake -S . -B "$windows_dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DSKYLOOM_WINDOWS_DEPS="$deps" \
    -DCMAKE_BUILD_TYPE=${SKYLOOM_BUILD_TYPE:-RelWithDebInfo}
  # Build-time tools (the data packer) run under Wine, in the build's own prefix.
  export WINEPREFIX=$PWD/$windows_dir/wine-prefix
  cmake --build "$windows_dir" -j "$(nproc)" --target skyloom skyloom-data skyloom_run_folder
fi
