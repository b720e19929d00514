"""Writes a text-like file of SIZE MiB to OUTPUT, the same one every time: make-big-text.py OUTPUT SIZE."""
import random
import sys

out, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(11)
letters = "abcdefghijklmnopqrstuvwxyz"
words = ["".join(rng.choice(letters) for _ in range(rng.randint(2, 10))) for _ in range(20000)]
lines = [" ".join(rng.choice(words) for _ in range(rng.randint(6, 14))) + "\n" for _ in range(20000)]
total = mib << 20
with open(out, "wb") as f:
    written = 0
    while written < total:
        rng.shuffle(lines)
        block = "".join(lines).encode()[:total - written]
        f.write(block)
        written += len(block)
