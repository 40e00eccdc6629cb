#!/usr/bin/env bash
# Makes the Windows release archive skyloom-<version>-windows-x64.zip in build-windows/: the program
# (one skyloom.exe, statically linked), its working-folder template (docs with the manual, input with
# the packed data files, airports), a README for users and NOTICES.txt, the notices of the libraries
# linked into the program. Builds the Windows program first when needed (SKYLOOM_WINDOWS=1 ./setup.sh).
# The archive is checked before it is kept (tests/release/check_release.py).
#
#   SKYLOOM_PACKAGE_DIR=DIR      the archive (and its staging folder) in DIR instead of build-windows/
#   SKYLOOM_PACKAGE_NO_BUILD=1   package what the build holds, building nothing (the release test)
set -euo pipefail
cd "$(dirname "$0")"
windows_dir=${SKYLOOM_WINDOWS_BUILD_DIR:-build-windows}
out_dir=${SKYLOOM_PACKAGE_DIR:-$windows_dir}
if [ "${SKYLOOM_PACKAGE_NO_BUILD:-0}" != 1 ]; then
  [ -f "$windows_dir/CMakeCache.txt" ] || SKYLOOM_WINDOWS=1 ./setup.sh
  export WINEPREFIX=$PWD/$windows_dir/wine-prefix
  cmake --build "$windows_dir" -j "$(nproc)" --target skyloom skyloom-data skyloom_run_folder
fi

version=$(sed -n 's/.*gf_programVersion{\([0-9]*\), *\([0-9]*\), *\([0-9]*\)}.*/\1.\2.\3/p' core/version.cpp)
[ -n "$version" ] || { echo "package.sh: no program version in core/version.cpp" >&2; exit 1; }
name=skyloom-$version-windows-x64
stage=$out_dir/package/Skyloom
rm -rf -- "$out_dir/package"
mkdir -p "$stage"/{docs,input,airports}
cp "$windows_dir/app/skyloom.exe" "$stage/"
"$(command -v x86_64-w64-mingw32-strip || echo strip)" "$stage/skyloom.exe"
cp "$windows_dir"/run/docs/* "$stage/docs/"
cp "$windows_dir"/run/input/*.enc "$stage/input/"
sed "s/@VERSION@/$version/" tools/windows/README-windows.txt | sed 's/$/\r/' >"$stage/README.txt"
# The notices of every library on the program's link line, from the Debian copyright files of the
# source packages they were built from (the dependency prefix lists their versions).
deps=$(sed -n 's/^SKYLOOM_WINDOWS_DEPS:[A-Z]*=//p' "$windows_dir/CMakeCache.txt")
link_file=$windows_dir/app/CMakeFiles/skyloom.dir/link.txt
python3 tools/windows/notices.py --link-file "$link_file" --build-dir "$windows_dir" \
  --versions "$deps/versions.txt" --version "$version" --out "$stage/NOTICES.txt"

# One DLL beyond the system's would make the archive incomplete: the program must import none.
imports=$(x86_64-w64-mingw32-objdump -p "$stage/skyloom.exe" | awk '/DLL Name:/ { print tolower($3) }')
for dll in $imports; do
  case "$dll" in
  advapi32.dll | bcrypt.dll | comctl32.dll | comdlg32.dll | crypt32.dll | gdi32.dll | gdiplus.dll | \
    imm32.dll | iphlpapi.dll | kernel32.dll | msimg32.dll | msvcrt.dll | ole32.dll | oleacc.dll | \
    oleaut32.dll | rpcrt4.dll | secur32.dll | shell32.dll | shlwapi.dll | user32.dll | usp10.dll | \
    uxtheme.dll | version.dll | winmm.dll | winspool.drv | ws2_32.dll | uuid.dll | api-ms-win-*) ;;
  *)
    echo "package.sh: skyloom.exe imports $dll, which Windows does not have" >&2
    exit 1
    ;;
  esac
done

archive=$out_dir/$name.zip
python3 - "$out_dir/package" "$archive" <<'PY'
import os, sys, zipfile
root, archive = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive + '.part', 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        rel = os.path.relpath(folder, root)
        if not files and not dirs:
            z.writestr(rel.replace(os.sep, '/') + '/', '')  # an empty folder of the template
        for f in sorted(files):
            z.write(os.path.join(folder, f), os.path.join(rel, f).replace(os.sep, '/'))
os.replace(archive + '.part', archive)
PY
if ! python3 tests/release/check_release.py zip "$archive" --link-file "$link_file" --build-dir "$windows_dir"; then
  rm -f -- "$archive"
  exit 1
fi
echo "$archive ($(du -h "$archive" | cut -f1))"
