#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, in stages. When a stage fails, the script says
# which one and that the stages after it did not run.
set -uo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

stages=(bootstrap format configure build tests sanitizers)
bootstrap() { ./scripts/bootstrap.sh; }
# Every C++ source as .clang-format lays it out.
format() { ./scripts/check-format.sh; }
configure() { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; }
build() { cmake --build build -j"$jobs"; }
tests() { (cd build && ctest --output-on-failure -j"$jobs" --timeout 900); }
# The engines once more under AddressSanitizer and UndefinedBehaviorSanitizer, with a short fuzz run.
sanitizers() { ./scripts/sanitize.sh; }

for i in "${!stages[@]}"; do
  stage="${stages[$i]}"
  if ! "$stage"; then
    later="${stages[*]:$((i + 1))}"
    if [ -n "$later" ]; then
      echo "test.sh: stage '$stage' failed; the later stages (${later// /, }) did not run." >&2
    else
      echo "test.sh: stage '$stage' failed (the last stage)." >&2
    fi
    exit 1
  fi
done
