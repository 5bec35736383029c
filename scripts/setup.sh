#!/usr/bin/env bash
# Installs every Debian package Korvane needs to build, test, benchmark and fuzz.
# Idempotent: packages already present are not touched and the package index is
# refreshed at most once per run.
set -euo pipefail

PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config make
  # viewer: Qt 6 Widgets, QOpenGLWidget, legacy OpenGL
  qt6-base-dev libqt6opengl6-dev libgl-dev libglu1-mesa-dev
  # stand-in fonts for the faces the windows name
  fonts-liberation fonts-dejavu-core
  # tests
  libgtest-dev libgmock-dev
  # headless windows and OpenGL
  xvfb xauth libgl1-mesa-dri
  # reference libraries: test oracles, sample writer, PNG dumps
  libopenexr-dev libtiff-dev libpng-dev
  # video: FFmpeg's libraries (demux, decode, HDR10 side data)
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  # test-only tools: clips with known codes and HDR10 metadata, the HTML report in a browser
  ffmpeg mkvtoolnix chromium
  # farm: the Slurm array-job script and its one-node test cluster
  slurm-wlm munge
  # benchmarks
  libbenchmark-dev
  # fuzzing (libFuzzer and sanitizer runtimes)
  clang libclang-rt-14-dev libomp-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
