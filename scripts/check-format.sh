#!/usr/bin/env bash
# Fails when a C++ source of the project strays from .clang-format, naming the files and lines. Every
# folder of the tree counts except the build folders at the top (build*) and hidden ones.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' sources < <(find . -mindepth 1 \( -path './build*' -o -name '.*' \) -prune -o -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.hpp' \) -print0 | sort -z)
if [ ${#sources[@]} -eq 0 ]; then
  echo "format: no C++ sources found" >&2
  exit 1
fi
if ! clang-format --dry-run -Werror "${sources[@]}"; then
  echo "format: the files above do not follow .clang-format (clang-format -i FILE fixes them)" >&2
  exit 1
fi
