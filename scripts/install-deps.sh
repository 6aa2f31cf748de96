#!/usr/bin/env bash
# Installs every Debian 12 package the build, the client and the tests need.
# Idempotent: apt runs only when something is missing, and `apt-get update` at most once.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git clang lld
  # the layout check (scripts/check_format.sh): version 14, which .clang-format was measured with
  clang-format
  # the fuzz build: libFuzzer and clang's sanitizer runtimes, and file:line in their reports
  libclang-rt-14-dev llvm-14
  # Qt 6: widgets, WebEngine, PDF
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-pdf-dev
  libqt6webenginecore6-bin qt6-qpa-plugins libgl-dev
  # client and library dependencies
  libcurl4-openssl-dev libcivetweb-dev libssl-dev openssl libpugixml-dev zlib1g-dev
  libjpeg62-turbo-dev libqpdf-dev libqrencode-dev libfontconfig-dev libfreetype-dev
  nlohmann-json3-dev libdeflate-dev
  # the PDF viewer page of the bid preview: pdf.js and the CMaps for Chinese documents
  libjs-pdf poppler-data
  # "打开文件所在位置" and the help button open folders and pages with the desktop's xdg-open
  xdg-utils
  # fonts the reports and the font layer use
  fontconfig fonts-arphic-gbsn00lp fonts-wqy-zenhei fonts-liberation2 fonts-urw-base35
  # Qt's own dialogs and buttons in Chinese
  qt6-translations-l10n
  # tests, benchmarks and their outside oracles
  googletest libgtest-dev libgmock-dev libbenchmark-dev hyperfine
  qpdf poppler-utils mupdf-tools python3 python3-fonttools libtiff-dev libtiff-tools zip unzip xvfb xauth
  xxd curl iproute2
  # a USB stick's file system for the tests: exFAT through FUSE, on a loop device (losetup,
  # mount); a second user for the shared export folder's test (useradd, groupadd)
  exfat-fuse exfatprogs mount passwd
  # reads the QR code of the price tables
  zbar-tools
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
echo "install-deps: done"
