"""Writes COUNT text-like files of SIZE bytes into FOLDER, the same ones every time."""
import random
import sys

folder, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(1)
letters = "abcdefghijklmnopqrstuvwxyz"
words = ["".join(rng.choice(letters) for _ in range(rng.randint(2, 9))) for _ in range(2000)]
for i in range(count):
    parts, length = [], 0
    while length < size:
        word = rng.choice(words) + (" " if rng.random() < 0.9 else "\n")
        parts.append(word)
        length += len(word)
    with open(f"{folder}/f{i:04d}.txt", "w") as out:
        out.write("".join(parts)[:size])
