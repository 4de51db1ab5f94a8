#!/usr/bin/env bash
# Installs every Debian package the project builds and tests with. Idempotent; run as root.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev lld
  # tests and benchmarks; iproute2 brings loopback up in the tests' network namespace
  libgtest-dev libgmock-dev libbenchmark-dev iproute2
  # runtime, transport and formats
  libboost1.81-dev libboost-url1.81-dev libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libsqlite3-dev libgumbo-dev libicu-dev
  # voice: Opus and Ogg; libwebm reads our files back in the tests, opusenc made their Ogg fixture
  libopus-dev libogg-dev libwebm-dev opus-tools
  # call audio: PortAudio for the devices, webrtc-audio-processing for echo cancellation; the
  # device tests run a PulseAudio server of their own that PortAudio reaches through ALSA's pulse
  # plugin
  portaudio19-dev libwebrtc-audio-processing-dev pulseaudio libasound2-plugins
  # cryptography
  libsodium-dev libssl-dev libargon2-dev
  # local store: the store key in the Secret Service; its tests run a private D-Bus session with
  # gnome-keyring
  libsecret-1-dev dbus-daemon gnome-keyring
  # pictures: photos, thumbnails and avatars are decoded and encoded with libjpeg-turbo and libpng
  libturbojpeg0-dev libpng-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
