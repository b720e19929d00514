#!/usr/bin/env bash
# The settings store on large files: a read and a write against standard tools doing the least a
# read or a replace of the same file costs, how a read scales from 1 MiB to 15 MiB, and a write next
# to a key 1,000 levels deep.
#   store-read-15m: kazmo X s, grep Y s, ratio R      (measure and report)
#   store-write-15m: kazmo X s, cp+sync+mv Y s, ratio R
#   store-scaling: read-1m X s, read-15m Y s, per-byte ratio R   (1.0 is linear)
#   store-deep-write: kazmo X s
set -euo pipefail
build="${KZ_BUILD:?KZ_BUILD names the release build folder}"
data="${KZ_BENCH_DATA:?KZ_BENCH_DATA names the folder for generated data}"
mkdir -p "$data"
exec python3 - "$build/bench_store" "$data" <<'PY'
import os, statistics, subprocess, sys, time

driver, data = sys.argv[1], sys.argv[2]
RUNS = 7
out = subprocess.run([driver, data], check=True, capture_output=True, text=True).stdout
fields = {k: float(v) for k, v in (line.split() for line in out.splitlines() if line.strip())}
store = os.path.join(data, "store-15m.reg")

def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start

grep = statistics.median(timed(["grep", "-c", "-F", '"a"=', store]) for _ in range(RUNS))
tmp = store + ".tmp"
replace = statistics.median(timed(["sh", "-c", 'cp "$0" "$1" && sync "$1" && mv "$1" "$0.copy"', store, tmp])
                            for _ in range(RUNS))
os.remove(store + ".copy")
r1, r15 = fields["read-1m"], fields["read-15m"]
print("store-read-15m: kazmo %.3f s, grep %.3f s, ratio %.2f" % (r15, grep, r15 / grep))
print("store-write-15m: kazmo %.3f s, cp+sync+mv %.3f s, ratio %.2f" % (fields["write-15m"], replace,
                                                                       fields["write-15m"] / replace))
print("store-scaling: read-1m %.4f s, read-15m %.3f s, per-byte ratio %.2f" % (r1, r15, r15 / (15 * r1)))
print("store-deep-write: kazmo %.4f s" % fields["deep-write"])
PY
