#!/usr/bin/env bash
# Builds the engine libraries and their tests with ASan and UBSan (clang), runs them, then fuzzes briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "sanitize: nothing yet"
