#!/usr/bin/env bash
# Syntax-checks every source file that a Windows build compiles (shared files and *_win.cpp, not
# *_posix.cpp) with mingw-w64 against the installed Qt headers.
# Usage: windows-syntax-check.sh MINGW_CXX SOURCE_DIR [BUILD_DIR]
set -euo pipefail
cxx=$1
src=$2
qt_headers=$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || true)
[ -d "$qt_headers" ] || qt_headers=/usr/include/x86_64-linux-gnu/qt6
flags=(-std=c++20 -fsyntax-only -Wno-attributes -DUNICODE -D_UNICODE -I"$src/src" -I"$qt_headers")
for module in QtCore QtGui QtWidgets; do flags+=(-I"$qt_headers/$module"); done
# CMake passes the project's version to main.cpp; any version does for a syntax check.
flags+=(-DBRIMSNAP_VERSION='"0.0.0"')

mapfile -t files < <(cd "$src" && find src -name '*.cpp' ! -name '*_posix.cpp' | sort)
[ ${#files[@]} -gt 0 ] || { echo "no sources found under $src/src"; exit 1; }
failed=0
for f in "${files[@]}"; do
    if out=$("$cxx" "${flags[@]}" "$src/$f" 2>&1); then
        echo "ok   $f"
    else
        echo "FAIL $f"
        echo "$out" | head -40
        failed=$((failed + 1))
    fi
done
echo "${#files[@]} files checked for Windows, $failed failed"
[ "$failed" -eq 0 ]
