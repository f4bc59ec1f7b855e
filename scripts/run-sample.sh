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
scripts/build.sh release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_REFUSAL_REPORT=OFF >/dev/null
root="$(mktemp -d)"
replies="$(mktemp)"
trap 'rm -rf "$root" "$replies"' EXIT
echo "== Envelope errors (samples/requests.jsonl): each request line, then the program's reply"
build/release/src/vesk-desktop-crypto "$root" < samples/requests.jsonl > "$replies"
# Long lines are shown by their two ends, where the broken field of each is.
python3 - samples/requests.jsonl "$replies" <<'SHOW'
import sys
requests = open(sys.argv[1], encoding="utf-8").read().splitlines()
replies = open(sys.argv[2], encoding="utf-8").read().splitlines()
for request, reply in zip(requests, replies):
    shown = request if len(request) <= 110 else request[:55] + " ... " + request[-50:]
    print("-> " + shown)
    print("<- " + reply)
SHOW
echo
python3 samples/demo.py --binary build/release/src/vesk-desktop-crypto --root "$root"
