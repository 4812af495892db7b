#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Fails when a tracked source file lacks the project's licence line near its top: C, C++,
# shell, Python, CMake, and any other tracked file that starts with "#!".
set -euo pipefail
cd "$(dirname "$0")/.."
line='SPDX-License-Identifier: BSD-2-Clause'
missing=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  case $file in
    *.c | *.h | *.cpp | *.sh | *.py | *.cmake | *.cmake.in | CMakeLists.txt | */CMakeLists.txt) ;;
    *) [ "$(head -c 2 "$file" | tr -d '\0')" = '#!' ] || continue ;;
  esac
  # The first line, or the second after a "#!" line.
  head -n 3 "$file" | grep -qF "$line" || missing+=("$file")
done < <(git ls-files -z)
if [ ${#missing[@]} -gt 0 ]; then
  printf '%s\n' "${missing[@]}" >&2
  echo "check-licence-lines.sh: ${#missing[@]} source files lack \"$line\" in their first lines" >&2
  exit 1
fi
