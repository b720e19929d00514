#!/usr/bin/env bash
# Builds the engine libraries and their tests with ASan and UBSan (clang) and runs them, then the whole
# program and its tests, then fuzzes the unzip engine and the settings store's file reader briefly, seeded
# with archives and store files made here.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="$root/build-sanitize"
jobs=$(nproc)
fuzz_seconds="${KZ_FUZZ_SECONDS:-40}"
store_fuzz_seconds="${KZ_STORE_FUZZ_SECONDS:-20}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKZ_ENGINES_ONLY=ON -DKZ_SANITIZE=ON -DKZ_FUZZ=ON >/dev/null
cmake --build "$build" -j"$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp:print_suppressions=0"
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600)

# The window, the dialogs and the end-to-end runs of the real program under the same sanitizers: a dialog
# closed in the middle of a slide, a run or a prompt must touch no freed memory. The toolkit keeps some
# allocations to the end of the process, so leaks are looked for in the engines only. The engine tests
# ran above.
ui_build="$root/build-sanitize-ui"
CC=clang CXX=clang++ cmake -S "$root" -B "$ui_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ_SANITIZE=ON >/dev/null
cmake --build "$ui_build" -j"$jobs"
(cd "$ui_build" && ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
  ctest --output-on-failure -j"$jobs" --timeout 900 -LE unzip32 -E '^zip32_')

if [ ! -x "$build/fuzz_unzip" ]; then
  echo "sanitize: no fuzzer built (clang with libFuzzer needed)"
  exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/src/docs"
printf 'hello\n' >"$work/src/docs/a.txt"
head -c 3000 /dev/zero | tr '\0' x >"$work/src/b.txt"
(cd "$work/src" && zip -q -r "$work/corpus/zip.zip" . && zip -q -P secret "$work/corpus/crypt.zip" b.txt &&
  zip -q -0 "$work/corpus/store.zip" docs/a.txt)
python3 - "$work/corpus" <<'PY'
import sys, zipfile
out = sys.argv[1]
with zipfile.ZipFile(out + '/py.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('dir/', b'')
    z.writestr('dir/ünï.txt', b'text ' * 50)
    link = zipfile.ZipInfo('link')
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    z.writestr(link, b'dir')
    z.writestr('empty', b'')
with zipfile.ZipFile(out + '/bz.zip', 'w', zipfile.ZIP_BZIP2) as z:
    z.writestr('b.txt', b'bz' * 100)
PY
"$root/tests/fuzz/make_seeds.sh" "$work/corpus"
# Several workers share the time on machines with the cores for it.
workers=$(( jobs > 4 ? 4 : jobs ))
mkdir -p "$build/fuzz-artifacts"
# Full stacks on allocation, so the libzip leak suppression can match.
(cd "$work" && ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" "$build/fuzz_unzip" -artifact_prefix="$build/fuzz-artifacts/" -max_total_time="$fuzz_seconds" -timeout=20 -rss_limit_mb=2048 \
  -max_len=16384 -jobs="$workers" -workers="$workers" -print_final_stats=0 "$work/corpus" >"$work/fuzz.log" 2>&1) ||
  { tail -n 60 "$work"/fuzz*.log; echo "sanitize: the fuzzer found a failure, kept in $build/fuzz-artifacts"; exit 1; }

# The settings store's file reader and line writer, fuzzed on its own from store files made here. It
# needs the toolkit, so it has a build of its own that makes only the fuzzer.
store_build="$root/build-sanitize-store"
CC=clang CXX=clang++ cmake -S "$root" -B "$store_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ_SANITIZE=ON \
  -DKZ_FUZZ=ON >/dev/null
cmake --build "$store_build" -j"$jobs" --target fuzz_registry
mkdir -p "$work/store-corpus" "$store_build/fuzz-artifacts"
"$root/tests/fuzz/make_registry_seeds.sh" "$work/store-corpus"
# The store keeps one note per broken file state it has warned about (reachable, no leak); libFuzzer's
# check after each input would scan the whole heap for nearly every input. Leaks are still looked for
# when the run ends.
(cd "$work" && TMPDIR="$work" "$store_build/fuzz_registry" -artifact_prefix="$store_build/fuzz-artifacts/" \
  -max_total_time="$store_fuzz_seconds" -timeout=20 -rss_limit_mb=2048 -max_len=4096 -detect_leaks=0 \
  -print_final_stats=0 "$work/store-corpus" >"$work/store-fuzz.log" 2>&1) ||
  { tail -n 60 "$work/store-fuzz.log"; echo "sanitize: the store fuzzer found a failure, kept in $store_build/fuzz-artifacts"; exit 1; }
echo "sanitize: engine tests, ${fuzz_seconds}s of engine fuzzing and ${store_fuzz_seconds}s of store fuzzing passed"
