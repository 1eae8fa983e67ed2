#!/bin/sh
# Installs the Debian packages the project builds, tests and fuzzes with, if any are missing
# (astcenc, astc-encoder's command line, is the peer scripts/measure_parallel.sh runs).
# As root it runs apt-get itself; otherwise it prints the exact command to run and fails.
set -eu

packages="cmake make ninja-build g++ pkg-config libstb-dev libastcenc-dev libgtest-dev \
python3 python3-pil clang libclang-rt-14-dev man-db astcenc libzstd-dev"

# A software OpenGL context (Mesa's llvmpipe through EGL) for tarnwick_ktx's decoder cross-check.
packages="$packages libegl-dev libopengl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri"

missing=""
for package in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $package" ;;
  esac
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
else
  echo "Missing Debian packages. Install them with:"
  echo "  sudo apt-get install -y$missing"
  exit 1
fi
