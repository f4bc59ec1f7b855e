#!/usr/bin/env bash
# Command 1 of the README: installs missing packages, builds the program and runs
# it on the sample requests in samples/requests.jsonl with a fresh temporary root
# directory, printing every reply.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
build/release/src/vesk-desktop-crypto "$root" < samples/requests.jsonl
