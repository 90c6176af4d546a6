# build_ffmpeg linux|windows|fuzz|web: static LGPL FFmpeg libraries with nothing but
# what OMA files need: the OMA demuxer, the MP3 demuxer (for the MP3 stream
# inside, read as MP3 files are), the MPEG audio parser, the ATRAC3,
# ATRAC3plus, ATRAC Advanced Lossless, MP3 and 16-bit PCM decoders, the FLAC
# encoder, and libswresample. Built once from Debian's source package of the archive's
# current version and kept in the cache; sets FFMPEG_PREFIX.
#
# The program links these rather than Debian's shared libav* libraries, which
# bring in some 130 other libraries: 30 ms and 24 MiB before the first byte
# is converted, for every file.
#
# Sourced, after deps.sh and debian_source.sh.

# Where built dependencies are kept: outside the work tree when root can
# write there, so that fresh clones share them.
sorvane_cache() {
    local cache=${SORVANE_CACHE:-/var/cache/sorvane-build}
    if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
        cache=$PWD/build/cache
        mkdir -p "$cache"
    fi
    echo "$cache"
}

build_ffmpeg() {
    local target=$1 cache version upstream flags work
    ensure_packages make pkg-config nasm dpkg-dev xz-utils
    cache=$(sorvane_cache)
    version=$(apt-cache policy libavcodec-dev | sed -n 's/^ *Candidate: //p')
    if [ -z "$version" ] || [ "$version" = "(none)" ]; then
        apt-get update -qq
        version=$(apt-cache policy libavcodec-dev | sed -n 's/^ *Candidate: //p')
    fi
    upstream=${version#*:}
    upstream=${upstream%-*}
    flags=(
        --enable-static --disable-shared --disable-programs --disable-doc --disable-debug
        --disable-autodetect --disable-network --disable-everything
        --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc
        --enable-demuxer=oma,mp3 --enable-parser=mpegaudio
        --enable-decoder=atrac3,atrac3al,atrac3p,atrac3pal,mp3,mp3float,pcm_s16be
        --enable-encoder=flac
    )
    case $target in
    linux) flags+=(--enable-pic) ;;  # linked into position-independent executables
    fuzz)
        # For the fuzz targets, as OSS-Fuzz builds FFmpeg: clang, the same
        # sanitizers and coverage as our own code, so the decoders' paths
        # are checked and guide the fuzzer. No assembly: the sanitizers see C only.
        ensure_packages clang
        flags+=(--enable-pic --cc=clang --cxx=clang++ --disable-asm
                --extra-cflags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
                --extra-ldflags="-fsanitize=address,undefined")
        ;;
    windows)
        ensure_packages g++-mingw-w64-x86-64
        flags+=(--enable-cross-compile --cross-prefix=x86_64-w64-mingw32- --arch=x86_64 --target-os=mingw32)
        ;;
    web)
        # WebAssembly for the page, with Debian's emscripten: no assembly, and
        # no threads (a threaded module needs a cross-origin-isolated page).
        ensure_packages emscripten llvm-14
        flags+=(--enable-cross-compile --target-os=none --arch=x86_32 --disable-asm --disable-pthreads
                --cc=emcc --cxx=em++ --ar=emar --ranlib=emranlib --nm=llvm-nm-14)
        ;;
    *) echo "build_ffmpeg: unknown target '$target'" >&2; return 1 ;;
    esac
    # A change of version or options gets a build of its own instead of a stale one.
    FFMPEG_PREFIX=$cache/ffmpeg-$target-${version//[:~+]/_}-$(echo "${flags[*]}" | sha1sum | cut -c1-10)
    [ -f "$FFMPEG_PREFIX/lib/libavformat.a" ] && return 0

    work=$cache/ffmpeg-src-$target
    fetch_debian_source "$work" "ffmpeg=$version" ffmpeg
    echo "Building FFmpeg $version for $target (static, LGPL, OMA decoding only; a few minutes)"
    mkdir -p "$work/build"
    (cd "$work/build" && ../ffmpeg/configure "${flags[@]}" --prefix="$FFMPEG_PREFIX" >configure.log 2>&1) ||
        { tail -30 "$work/build/configure.log"; return 1; }
    grep -q '^License: LGPL version 2.1 or later' "$work/build/configure.log" ||
        { echo "FFmpeg is not configured as LGPL 2.1 or later" >&2; return 1; }
    make -C "$work/build" -j"$(nproc)" >"$work/build/make.log" 2>&1 || { tail -30 "$work/build/make.log"; return 1; }
    make -C "$work/build" install >/dev/null
    # What a person needs to find and rebuild the same libraries.
    cp "$work/ffmpeg/COPYING.LGPLv2.1" "$FFMPEG_PREFIX/"
    cat >"$FFMPEG_PREFIX/SOURCE.txt" <<EOT
FFmpeg libraries (libavformat, libavcodec, libswresample, libavutil) in Sorvane

License: GNU Lesser General Public License version 2.1 or later (COPYING.LGPLv2.1).
Source: Debian's source package ffmpeg, version $version (the upstream tarball
ffmpeg_$upstream.orig.tar.xz with Debian's patches), from the Debian archive
(apt-get source ffmpeg=$version).
Built statically and configured with:
  ${flags[*]}
Sorvane's own source (MIT) is public, so the program can be relinked with a changed
build of these libraries.
EOT
    rm -rf "$work"
}
