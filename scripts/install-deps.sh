#!/usr/bin/env bash
# Installs whichever Debian packages the build and tests need and are missing.
# Needs root (apt-get) only when something is missing.
set -euo pipefail

packages=(
  g++ clang cmake ninja-build pkg-config
  libssl-dev libsodium-dev libsqlite3-dev
  libgtest-dev nlohmann-json3-dev
  libclang-rt-14-dev
  python3
  valgrind
  libasound2-dev libsamplerate0-dev libpocketsphinx-dev pocketsphinx-en-us espeak-ng alsa-utils
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Root is needed to install packages with apt-get." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq </dev/null
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
