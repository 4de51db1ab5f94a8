#!/usr/bin/env bash
# Installs every Debian package the project builds and tests with. Idempotent; run as root.
#   scripts/install-deps.sh [--fuzz]
# --fuzz adds what scripts/fuzz.sh builds its campaigns with.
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
  # call video: VP8 (libvpx), MJPEG camera frames (libjpeg-turbo), the screen through X11 with
  # RandR and XShm, and Xvfb for the screen-capture tests
  libvpx-dev libturbojpeg0-dev libx11-dev libxext-dev libxrandr-dev xvfb
  # calls: GStreamer's webrtcbin (plugins base, good, bad) with libnice for ICE under the WebRTC
  # layer (libnice's STUN usage probes the configured STUN servers); coturn is the TURN server of
  # its relay test
  libnice-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice coturn
  # cryptography
  libsodium-dev libssl-dev libargon2-dev
  # local store: the store key in the Secret Service; its tests run a private D-Bus session with
  # gnome-keyring
  libsecret-1-dev dbus-daemon gnome-keyring
  # desktop integration: the update archive (libarchive), notifications over D-Bus (GLib's gio);
  # its tests read the desktop entry with xdg-mime and desktop-file-validate and talk to
  # python3-dbusmock's notification server
  libarchive-dev libglib2.0-dev xdg-utils desktop-file-utils python3-dbusmock
  # pictures: photos, thumbnails and avatars are decoded and encoded with libjpeg-turbo and libpng
  libturbojpeg0-dev libpng-dev
  # the window: the invite QR code
  libqrencode-dev
  # the window: GLFW and OpenGL 3 under Dear ImGui (built from Debian's source, below), FreeType for
  # its fonts with colour emoji (libpng, above, writes the frame read-back); the fonts it draws with; Xvfb with
  # Mesa's software GL runs the window's tests and benchmarks; dpkg-dev unpacks the ImGui source
  libglfw3-dev libgl-dev libgl1-mesa-dri libfreetype-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-noto-color-emoji
  xvfb xauth dpkg-dev
  # the window on the accessibility bus: ATK's objects and its AT-SPI bridge (the toolkit-neutral
  # way onto the bus, as GTK uses it); the tests run at-spi2-core's bus launcher and registry on a
  # private session and read the window with libatspi, as a screen reader does
  libatk1.0-dev libatk-bridge2.0-dev at-spi2-core libatspi2.0-dev
)
if [ "${1:-}" = --fuzz ]; then
  # Coverage-guided fuzzing: Clang 16 with libFuzzer and the sanitizer runtimes in
  # libclang-rt-16-dev, and llvm-16's symbolizer for the reports. Clang 16 is the first Debian 12
  # Clang that reads libstdc++ 12's <expected>; libFuzzer runs the harnesses in process, so a
  # campaign is one program and its figures come from its own log. g++ 12 stays the compiler of
  # every other build.
  packages+=(clang-16 libclang-rt-16-dev llvm-16)
elif [ -n "${1:-}" ]; then
  echo "usage: $0 [--fuzz]" >&2
  exit 2
fi

export DEBIAN_FRONTEND=noninteractive
# An install cut short earlier (a full disk, a killed shell) leaves packages unpacked or triggers
# pending, and apt then refuses every install until dpkg finishes them.
if [ -n "$(dpkg --audit)" ]; then
  echo "install-deps: finishing packages an earlier install left half done"
  dpkg --configure -a
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  apt-get update -q
  apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
fi

# Dear ImGui 1.86 is compiled by the build (platform/ui) from Debian's source package: the prebuilt
# libimgui has 16-bit characters, so emoji above U+FFFF would be lost in text fields. The source is
# unpacked once into a cache folder outside the checkout, which CMake reads (TIRNA_IMGUI_SOURCE_DIR).
imgui_version=1.86+ds-1
imgui_cache=${TIRNA_DEPS_CACHE:-/var/cache/tirna}
imgui_dir=$imgui_cache/imgui-$imgui_version
if [ ! -f "$imgui_dir/imgui.h" ]; then
  # The source needs a deb-src entry for the machine's own Debian release. Its lists are deb822
  # files with Signed-By, so the entry copies their URIs, suites, components and Signed-By (a
  # one-line deb-src without Signed-By would make apt refuse every list).
  src_list=/etc/apt/sources.list.d/tirna-deb-src.sources
  if ! grep -rqsE '^[[:space:]]*(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    own_lists=(/etc/apt/sources.list.d/*.sources)
    if [ -e "${own_lists[0]}" ]; then
      awk 'BEGIN { RS = ""; FS = "\n" }
           { deb = 0
             for (i = 1; i <= NF; i++) if ($i ~ /^Types:/ && $i ~ /[ \t]deb([ \t]|$)/) deb = 1
             if (!deb) next
             if (n++) printf "\n"
             for (i = 1; i <= NF; i++) {
               if ($i ~ /^#/) continue
               if ($i ~ /^Types:/) $i = "Types: deb-src"
               print $i } }' "${own_lists[@]}" >"$src_list"
    else
      sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/tirna-deb-src.list
    fi
    apt-get update -q
  elif ! apt-cache showsrc imgui 2>/dev/null | grep -q "^Version: $imgui_version\$"; then
    apt-get update -q
  fi
  mkdir -p "$imgui_cache"
  work=$(mktemp -d "$imgui_cache/fetch.XXXXXX")
  (cd "$work" && apt-get source -q "imgui=$imgui_version")
  unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'imgui-*' | head -n 1)
  grep -q '#define IMGUI_VERSION  *"1.86"' "$unpacked/imgui.h"
  rm -rf "$imgui_dir"
  mv "$unpacked" "$imgui_dir"
  rm -rf "$work"
fi
echo "install-deps: Dear ImGui source in $imgui_dir"
