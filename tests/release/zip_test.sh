#!/usr/bin/env bash
# zip_test.sh REPO WINDOWS_BUILD_DIR WORK_DIR: makes the release archive with package.sh into WORK_DIR
# (from what the Windows build holds, building nothing) and runs the release check and its self-test
# on it.
set -euo pipefail
repo=$1 build=$2 work=$3
rm -rf -- "$work"
mkdir -p "$work"
SKYLOOM_WINDOWS_BUILD_DIR=$build SKYLOOM_PACKAGE_DIR=$work SKYLOOM_PACKAGE_NO_BUILD=1 "$repo/package.sh"
zip=$(ls "$work"/skyloom-*-windows-x64.zip)
link=$build/app/CMakeFiles/skyloom.dir/link.txt
python3 "$repo/tests/release/check_release.py" zip "$zip" --link-file "$link" --build-dir "$build"
python3 "$repo/tests/release/check_release.py" self-test "$zip" --link-file "$link" --build-dir "$build"
