#!/usr/bin/env bash
# Command 1 of the README: installs missing packages, builds the program, then
#   1. runs it on the static request lines of samples/requests.jsonl (errors of
#      the request envelope), printing every reply, and
#   2. runs samples/demo.py, which plays the front end: it starts the program
#      once and builds each request from earlier replies (vaults, backups,
#      messaging devices, signed actions), printing requests and replies.
# Both use one fresh temporary root directory, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
echo "== Envelope errors (samples/requests.jsonl)"
build/release/src/vesk-desktop-crypto "$root" < samples/requests.jsonl
python3 samples/demo.py --binary build/release/src/vesk-desktop-crypto --root "$root"
