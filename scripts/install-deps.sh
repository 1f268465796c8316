#!/usr/bin/env bash
# Installs every Debian package Lumora needs to build, run and test.
# Idempotent: quiet and quick when everything is present. Works as root or through sudo.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev ccache
  # libraries
  libboost-dev libpugixml-dev libsimpleini-dev libminizip-dev zlib1g-dev libssl-dev
  libcurl4-openssl-dev qt6-base-dev libxlsxwriter-dev
  # booth audio: sound server client, FFT, .wov (Opus in Ogg) encoder, container and decoder,
  # MP3 encoder
  libpulse-dev libfftw3-dev libopus-dev libogg-dev libopusfile-dev libmp3lame-dev
  # roster editor imports: dBase tables, .xls workbooks (FreeXL for texts, the compound file
  # through libgsf for numbers, formats and formula results)
  libshp-dev libfreexl-dev libgsf-1-dev
  # Debian packages (make package) and their test: dependencies, manual pages, checks
  dpkg-dev help2man desktop-file-utils lintian fakeroot man-db
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev python3 unzip zip curl openssl faketime
  # zip readers that show entry names from their Unicode Path fields
  p7zip-full libarchive-tools
  # booth audio tests: a private sound server, speech and noise, peers of the encoders
  pulseaudio pulseaudio-utils espeak-ng sox opus-tools lame python3-numpy
  # roster import tests: fixtures written by Python's dbf, xlwt and openpyxl packages
  python3-dbf python3-xlwt python3-openpyxl
  # ...and rosters made by LibreOffice's own filters (Calc without a GUI, its dBase driver)
  libreoffice-calc-nogui libreoffice-base-drivers
  # screens and fonts; a window manager, so that window tests see stacking and parents as a
  # desktop does (always-on-top windows, boxes over the window that asks)
  xvfb xauth fonts-noto-cjk qt6-translations-l10n openbox x11-utils
  # the printed forms' font (each glyph from one character, so PDFs give their text back),
  # and poppler to read those PDFs in the tests
  fonts-wqy-microhei poppler-utils
  # make run: the demo's candidate station on a screen of its own (a nested X server in a
  # window), and the console and that window placed side by side
  xserver-xephyr wmctrl
  # the candidate station: media playback (Qt Multimedia; the booth uses its FFmpeg backend,
  # the GStreamer one stays for QT_MEDIA_BACKEND=gstreamer), screen mode (XRandR); its window
  # tests drive it with xdotool and take xwd shots
  qt6-multimedia-dev libxrandr-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-pulseaudio xdotool x11-apps
  # the switch to 800 x 600 and back, tested on a private Xorg whose dummy driver offers
  # that mode (Xvfb offers only its one screen size), and seen with xrandr
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  # HTML answer pages of the exam display
  qt6-webengine-dev
  # the demo exam's picture and video (its speech comes from espeak-ng above)
  ffmpeg
)

# Peers of the benchmarks in bench/, installed only with --bench (the bench scripts pass it).
BENCH_PACKAGES=(
  nginx-light vsftpd wrk
  libwebrtc-audio-processing-dev
)
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=("${BENCH_PACKAGES[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
