# Installs the Debian packages given as arguments when any is missing.
# Sourced by the run and test commands.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Some packages are missing. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}"
    apt-get update -qq
    # Waiting for another install to end rather than failing on apt's lock.
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}" >/dev/null
}

# The version, from the project() line of CMakeLists.txt, where alone it is written.
project_version() { sed -n 's/^project(Sorvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt; }

BUILD_PACKAGES=(g++ make cmake pkg-config libwxgtk3.2-dev libgtk-3-dev gettext fonts-ipafont-gothic)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
FFMPEG_PACKAGES=(make pkg-config nasm dpkg-dev xz-utils patch)
WEB_PACKAGES=(emscripten llvm-14 cmake make pkg-config gettext python3)
WEB_TEST_PACKAGES=(chromium)
WINDOWS_PACKAGES=(cmake make pkg-config g++-mingw-w64-x86-64 dpkg-dev xz-utils zip imagemagick nsis wx3.2-i18n)
WINDOWS_TEST_PACKAGES=(wine wine64 xvfb xauth xdotool imagemagick fonts-ipafont-gothic libx11-dev g++ cmake make)
PACKAGE_CHECK_PACKAGES=(dpkg-dev file lintian)
TEST_PACKAGES=(openbox libebur128-dev loudgain python3-mutagen fonts-wqy-microhei at-spi2-core gir1.2-atspi-2.0 python3-gi dbus x11-xserver-utils libgtest-dev libfuse-dev strace flac libx11-dev xvfb xauth desktop-file-utils appstream shared-mime-info libglib2.0-bin man-db ffmpeg libimage-exiftool-perl bindfs)

# Generates the glibc locales named (as "ja_JP.UTF-8") where they are missing:
# Wine takes a Windows program's user language from the locale it runs in,
# and falls back to English for one that is not there.
ensure_locales() {
    ensure_packages locales
    local locale wanted=()
    for locale in "$@"; do
        locale -a | grep -qix "${locale%.UTF-8}.utf8" || wanted+=("$locale")
    done
    [ ${#wanted[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Some locales are missing. Generate them with: sudo locale-gen ${wanted[*]}" >&2
        exit 1
    fi
    for locale in "${wanted[@]}"; do
        grep -qx "$locale UTF-8" /etc/locale.gen || echo "$locale UTF-8" >>/etc/locale.gen
    done
    locale-gen >/dev/null
}
