#!/usr/bin/env bash
# Installs everything the project needs to build, test and benchmark, from
# Debian's packages. Safe to run again; does nothing when all is there.
set -euo pipefail
pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
      libsqlite3-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
      xorriso genisoimage python3 python3-pycdlib p7zip-full dosfstools mtools fdisk
      libstorm-dev hyperfine pigz time libarchive-tools zstd libxxhash-dev partclone
      qt6-base-dev xvfb xauth qemu-system-x86 nasm)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
