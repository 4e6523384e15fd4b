#!/bin/sh
# Installs what building and testing need on Debian 12, as root; does nothing when all is present.
set -eu
packages="cmake ninja-build g++-multilib python3 pkg-config
  libgtest-dev:i386 libgmock-dev:i386 libmbedtls-dev:i386 zlib1g-dev:i386
  libsdl2-dev:i386 libpng-dev:i386 xfonts-base xvfb xauth
  dosfstools mtools ccache tmux picocom curl chromium chromium-driver python3-selenium clang-format
  vncsnapshot tigervnc-viewer novnc python3-pil iproute2 valgrind linux-perf time sox"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
