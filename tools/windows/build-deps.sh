#!/usr/bin/env bash
# Cross-builds the libraries the Windows program links (static, 64-bit, MinGW-w64) from Debian's own
# source packages into a cache outside the clone, keyed by the source package versions, so that a
# machine builds them once. wxWidgets (the longest) builds beside the others; a library once built is
# not built again when a later one fails and the script runs again. Prints the prefix on its last line.
#
#   tools/windows/build-deps.sh [--print-prefix]
#     --print-prefix   print the prefix the current versions would use and stop (0 when it is built)
#   SKYLOOM_WINDOWS_DEPS_CACHE  the cache folder (default ~/.cache/skyloom/windows-deps)
#   SKYLOOM_WINDOWS_DEPS_JOBS   parallel jobs of each build (default 4)
#
# Needs the deb-src entry (setup.sh adds it), the MinGW-w64 toolchain, libz-mingw-w64-dev, autoconf,
# automake, libtool and dpkg-dev.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
triplet=x86_64-w64-mingw32
jobs=${SKYLOOM_WINDOWS_DEPS_JOBS:-4}
cache=${SKYLOOM_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/skyloom/windows-deps}

# The source packages, in build order (wxWidgets last: it takes longest).
sources=(fmtlib nlohmann-json3 ms-gsl pugixml libsodium libzip curl googletest wxwidgets3.2)

newest_version() { # the highest version of a source package the deb-src entries offer
  local best= v
  for v in $(apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ { print $2 }'); do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  [ -n "$best" ] || { echo "build-deps: no source package '$1' (is there a deb-src entry? run apt-get update)" >&2; exit 1; }
  echo "$best"
}

declare -A version
for s in "${sources[@]}"; do version[$s]=$(newest_version "$s"); done
# Raise when a build's flags change, so that a machine builds the set again.
recipe=1
# The key: every source version, the compiler's version and the recipe.
key=$({
  for s in "${sources[@]}"; do echo "$s=${version[$s]}"; done
  $triplet-g++-posix -dumpfullversion 2>/dev/null || echo no-compiler
  echo "recipe $recipe"
} | sha256sum | cut -c1-16)
prefix=$cache/$key
if [ "${1:-}" = --print-prefix ]; then
  echo "$prefix"
  [ -f "$prefix/.complete" ]
  exit
fi
# One build at a time on the machine: a second clone's setup waits for the first one's build and then
# takes its result.
mkdir -p "$cache"
exec 9>"$cache/.lock"
if ! flock -n 9; then
  echo "build-deps: another build of the dependencies is under way; waiting for it"
  flock 9
fi
if [ -f "$prefix/.complete" ]; then
  echo "build-deps: the dependencies are built already"
  echo "$prefix"
  exit 0
fi

work=$cache/work-$key
mkdir -p "$work" "$prefix"
exec 3>&1
log=$work/build.log
: >"$log"
echo "build-deps: building into $prefix (logs: $work/*.log)"
toolchain=$repo/cmake/mingw-w64.cmake
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
host_flags=(--host=$triplet --prefix="$prefix" --disable-shared --enable-static)
export CC=$triplet-gcc-posix CXX=$triplet-g++-posix AR=$triplet-gcc-ar-posix RANLIB=$triplet-gcc-ranlib-posix
export CFLAGS="-O2" CXXFLAGS="-O2"

fetch() { # unpacks a source package into a fresh folder of $work and prints the source folder
  local into=$work/$1
  rm -rf -- "$into"
  mkdir -p "$into"
  (cd "$into" && apt-get source -qq --only-source "$1=${version[$1]}" >>"$log" 2>&1) ||
    { echo "build-deps: apt-get source $1 failed (see $log)" >&3; exit 1; }
  find "$into" -mindepth 1 -maxdepth 1 -type d | head -n1
}

cmake_build() { # source folder, then CMake options
  local src=$1
  shift
  cmake -S "$src" -B "$src/_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSKYLOOM_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= "$@" >>"$log" 2>&1
  cmake --build "$src/_build" -j "$jobs" >>"$log" 2>&1
  cmake --install "$src/_build" >>"$log" 2>&1
}

step() { # name, then the command; reports its time. A step built before is skipped.
  local name=$1 start=$SECONDS
  shift
  [ -f "$prefix/.step-$name" ] && return
  echo "build-deps: $name ..." >&3
  if ! "$@"; then
    echo "build-deps: $name failed; the end of $log:" >&3
    tail -n 30 "$log" >&3
    return 1
  fi
  touch "$prefix/.step-$name"
  echo "build-deps: $name took $((SECONDS - start)) s" >&3
}

build_fmt() { cmake_build "$(fetch fmtlib)" -DFMT_TEST=OFF -DFMT_DOC=OFF; }
build_json() { cmake_build "$(fetch nlohmann-json3)" -DJSON_BuildTests=OFF; }
build_gsl() { cmake_build "$(fetch ms-gsl)" -DGSL_TEST=OFF; }
build_pugixml() { cmake_build "$(fetch pugixml)" -DPUGIXML_BUILD_TESTS=OFF; }
build_sodium() {
  local src
  src=$(fetch libsodium)
  # Its autogen.sh downloads; autoreconf alone makes the configure script from what is here.
  (cd "$src" && autoreconf -fi && ./configure "${host_flags[@]}" --disable-ssp &&
    make -j "$jobs" && make install) >>"$log" 2>&1
}
build_zip() {
  cmake_build "$(fetch libzip)" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DZLIB_LIBRARY=/usr/$triplet/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triplet/include
}
build_curl() {
  local src
  src=$(fetch curl)
  # Schannel for TLS, HTTP(S) and files only; no LDAP, IDN, PSL or extra compressors.
  (cd "$src" && { [ -x configure ] || autoreconf -fi; } &&
    ./configure "${host_flags[@]}" --with-schannel --with-zlib=/usr/$triplet \
      --without-libidn2 --without-libpsl --without-brotli --without-zstd --without-nghttp2 \
      --without-libssh2 --without-librtmp --without-ngtcp2 --without-nghttp3 \
      --disable-ldap --disable-ldaps --disable-ftp --disable-rtsp --disable-dict --disable-telnet \
      --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp --disable-gopher \
      --disable-mqtt --disable-manual &&
    make -j "$jobs" -C lib && make -C lib install && make -C include install &&
    make install-pkgconfigDATA install-binSCRIPTS) >>"$log" 2>&1
}
build_gtest() { cmake_build "$(fetch googletest)" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON; }
build_wx() {
  local src log=$work/wx.log
  : >"$log"
  src=$(fetch wxwidgets3.2)
  # Native Windows controls, one static library set; the system zlib, no image formats beyond
  # BMP/ICO, the builtin regex, and none of the libraries the program does not use.
  mkdir -p "$src/_build"
  (cd "$src/_build" && ../configure --host=$triplet --prefix="$prefix" --disable-shared --with-msw \
    --with-zlib=sys --without-libpng --without-libjpeg --without-libtiff --without-expat --without-liblzma \
    --with-regex=builtin --without-opengl --disable-xrc --disable-html --disable-richtext --disable-aui \
    --disable-propgrid --disable-ribbon --disable-stc --disable-webview --disable-mediactrl \
    --disable-sound --disable-svg --disable-debugreport --disable-compat30 \
    CPPFLAGS="-I/usr/$triplet/include" LDFLAGS="-L/usr/$triplet/lib" &&
    make -j "$jobs" && make install) >>"$log" 2>&1
}

total=$SECONDS
# wxWidgets beside the rest (its configure runs on one core for minutes).
step wxWidgets build_wx &
wx_pid=$!
failed=0
step fmt build_fmt || failed=1
step nlohmann-json build_json || failed=1
step GSL build_gsl || failed=1
step pugixml build_pugixml || failed=1
step libsodium build_sodium || failed=1
step libzip build_zip || failed=1
step curl build_curl || failed=1
step GoogleTest build_gtest || failed=1
wait "$wx_pid" || failed=1
[ "$failed" = 0 ] || { echo "build-deps: not every library was built; run the script again once mended" >&2; exit 1; }
for s in "${sources[@]}"; do echo "$s=${version[$s]}"; done >"$prefix/versions.txt"
touch "$prefix/.complete"
rm -rf -- "$work"
echo "build-deps: all built in $((SECONDS - total)) s"
echo "$prefix"
