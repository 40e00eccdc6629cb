#!/usr/bin/env bash
# Installs the Debian packages Skyloom needs and builds what ./run.sh runs into build/: the program,
# the two stand-ins and the data files (./test.sh builds the tests and benchmarks it runs).
#
#   SKYLOOM_WINDOWS=1 ./setup.sh   also the Windows build in build-windows/: the MinGW-w64 toolchain
#                                  and Wine, the libraries cross-built once into a cache outside the
#                                  clone (tools/windows/build-deps.sh), and skyloom.exe with its data
#                                  files (the stand-ins stay Linux programs, from build/)
#   SKYLOOM_FUZZ=1 ./setup.sh      also clang and libFuzzer for the fuzz targets (tests/fuzz/ci.sh)
#   SKYLOOM_APT_UPDATE=1 ./setup.sh   also refreshes the package lists when no package is missing
#
# Another apt-get at work (Debian's daily apt timers run soon after a machine boots) is waited for, with a
# line saying so, up to SKYLOOM_APT_LOCK_WAIT seconds (default 900).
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
apt_lock_wait=${SKYLOOM_APT_LOCK_WAIT:-900}
apt_get() {
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$apt_lock_wait "$@"
}
# apt-get update. The lock timeout above covers dpkg's lock, which an install waits for, but not the
# package lists' lock (/var/lib/apt/lists/lock): an update that finds it held fails at once with 100.
# So the update is tried again every few seconds while apt says the lock is held, as long as an install
# would wait; any other failure ends it at once.
apt_update() {
  local deadline=$((SECONDS + apt_lock_wait)) errors rc holder said=0
  errors=$(mktemp)
  while :; do
    rc=0
    apt_get update -qq 2>"$errors" || rc=$?
    if [ "$rc" = 0 ] || ! grep -q 'Could not get lock' "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$rc"
    fi
    holder=$(grep -o 'held by process [0-9]* ([^)]*)' "$errors" | head -n 1 || true)
    if ((SECONDS >= deadline)); then
      rm -f "$errors"
      echo "setup: another apt-get still held the package lists (/var/lib/apt/lists/lock${holder:+, $holder})" \
        "after $apt_lock_wait seconds of waiting; run ./setup.sh again once it has ended." >&2
      return 1
    fi
    if [ "$said" = 0 ]; then
      echo "Waiting up to $apt_lock_wait seconds for another apt-get to release the package lists" \
        "(/var/lib/apt/lists/lock${holder:+, $holder})"
      said=1
    fi
    sleep 5
  done
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
updated=0
((${#missing[@]} == 0)) || echo "Installing: ${missing[*]}"
if ((${#missing[@]})) || [ "${SKYLOOM_APT_UPDATE:-0}" = 1 ]; then
  apt_update
  updated=1
fi
((${#missing[@]} == 0)) || apt_get install -y -qq --no-install-recommends "${missing[@]}"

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
    apt_update
  elif [ "$updated" = 0 ] && ! tools/windows/build-deps.sh --print-prefix >/dev/null; then
    apt_update # the cache is to be built: from the newest sources
  fi
  deps=$(tools/windows/build-deps.sh | tail -n 1)
  windows_dir=${SKYLOOM_WINDOWS_BUILD_DIR:-build-windows}
  cmake -S . -B "$windows_dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DSKYLOOM_WINDOWS_DEPS="$deps" \
    -DCMAKE_BUILD_TYPE=${SKYLOOM_BUILD_TYPE:-RelWithDebInfo}
  # Build-time tools (the data packer) run under Wine, in the build's own prefix.
  export WINEPREFIX=$PWD/$windows_dir/wine-prefix
  cmake --build "$windows_dir" -j "$(nproc)" --target skyloom skyloom-data skyloom_run_folder
fi
