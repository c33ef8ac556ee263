#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; only what is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev
  nlohmann-json3-dev libssl-dev libicu-dev libzip-dev
  libcurl4-openssl-dev libcpp-httplib-dev libasio-dev libsodium-dev
  zip unzip
  chromium
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
  xvfb xauth openbox x11-utils webkit2gtk-driver python3 python3-gi gir1.2-gtk-3.0
  minisign nodejs strace
  # An NTFS image mounted through ntfs-3g, a btrfs image through a loop
  # device and an ext4 image through fuse2fs (a volume without folder marks):
  # the install crash tests' real volumes, mounted and mounted again under
  # another device number, where the machine allows a mount.
  ntfs-3g btrfs-progs fuse2fs e2fsprogs
)
# The ping tests install their RakNet peer with npm; a Node.js build that
# brings its own npm needs no separate package.
command -v npm >/dev/null || packages+=(npm)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libarchive-tools aria2 nginx-light openssl curl bc)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
