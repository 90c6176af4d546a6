# build_ffmpeg linux|windows|fuzz|web: static LGPL FFmpeg libraries with nothing but
# what the program reads and writes: the OMA demuxer, the MP3 demuxer (for the
# MP3 stream inside, read as MP3 files are), the MPEG audio parser, the ATRAC3,
# ATRAC3plus, ATRAC Advanced Lossless, MP3 and 16-bit PCM decoders; the FLAC,
# Apple Lossless and AAC encoders, MP3 through LAME and Opus through libopus;
# the ipod (.m4a), MP3 and Ogg muxers; the demuxers and decoders of each
# output format, to read every output back; and libswresample. LAME (LGPL) and
# libopus (BSD) are built first, static, into the same prefix. Everything is
# built once from Debian's source packages of the archive's current versions
# and kept in the cache; sets FFMPEG_PREFIX.
#
# The program links these rather than Debian's shared libav* libraries, which
# bring in some 130 other libraries: 30 ms and 24 MiB before the first byte
# is converted, for every file.
#
# FFmpeg's source gets the patches in scripts/ffmpeg-patches/ (each says why
# at its top); they are part of the cache's key.
#
# Sourced, after deps.sh and debian_source.sh.

SORVANE_FFMPEG_PATCHES=$(cd "$(dirname "${BASH_SOURCE[0]}")/ffmpeg-patches" && pwd)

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

# The archive's current version of the binary package $1.
archive_version() {
    local version
    version=$(apt-cache policy "$1" | sed -n 's/^ *Candidate: //p')
    if [ -z "$version" ] || [ "$version" = "(none)" ]; then
        apt-get update -qq
        version=$(apt-cache policy "$1" | sed -n 's/^ *Candidate: //p')
    fi
    echo "$version"
}

# build_autotools_library TARGET PREFIX SOURCE-PACKAGE VERSION CONFIGURE-FLAGS...:
# a static library from Debian's source package, configured for TARGET and
# installed into PREFIX.
build_autotools_library() {
    local target=$1 prefix=$2 package=$3 version=$4 work host=() env=()
    shift 4
    work=$(sorvane_cache)/$package-src-$target
    fetch_debian_source "$work" "$package=$version" "$package"
    case $target in
    linux) env=(CFLAGS="-O2 -fPIC") ;;
    fuzz) env=(CC=clang CFLAGS="-O1 -fPIC -g") ;;
    # MinGW's _FORTIFY_SOURCE checks need libssp at link time, which nothing else links.
    windows) host=(--host=x86_64-w64-mingw32); env=(CFLAGS="-O2 -D_FORTIFY_SOURCE=0") ;;
    # Autotools of these ages know no wasm32: emcc stands in for a 32-bit
    # compiler, with the same sizes as WebAssembly's.
    web) host=(--host=i686-pc-linux-gnu)
         env=(CC=emcc AR=emar RANLIB=emranlib CFLAGS="-O2" NODE_PATH=/usr/share/nodejs) ;;
    esac
    echo "Building $package $version for $target (static)"
    (cd "$work/$package" && env "${env[@]}" ./configure --prefix="$prefix" --disable-shared --enable-static \
        "${host[@]}" "$@" >configure.log 2>&1) || { tail -30 "$work/$package/configure.log"; return 1; }
    make -C "$work/$package" -j"$(nproc)" >"$work/make.log" 2>&1 || { tail -30 "$work/make.log"; return 1; }
    make -C "$work/$package" install >"$work/install.log" 2>&1 || { tail -30 "$work/install.log"; return 1; }
    cp "$work/$package/COPYING" "$prefix/COPYING.$package"
    echo "$version" >"$prefix/VERSION.$package"
    rm -rf "$work"
}

# copy_encoders_from PREFIX DEST: LAME and libopus as built into PREFIX, into DEST.
copy_encoders_from() {
    local from=$1 to=$2 package
    mkdir -p "$to/lib/pkgconfig" "$to/include"
    cp -r "$from/include/lame" "$from/include/opus" "$to/include/"
    cp "$from/lib/libmp3lame.a" "$from/lib/libopus.a" "$to/lib/"
    sed "s|^prefix=.*|prefix=$to|" "$from/lib/pkgconfig/opus.pc" >"$to/lib/pkgconfig/opus.pc"
    for package in lame opus; do
        cp "$from/COPYING.$package" "$from/VERSION.$package" "$to/"
    done
}

# Steps that run side by side may want the same build (the fuzzers' takes
# the Linux build's encoders): one builds it, the other waits and takes it.
build_ffmpeg() {
    local lock status=0
    exec {lock}>"$(sorvane_cache)/ffmpeg-$1.lock"
    flock "$lock"
    build_ffmpeg_once "$@" || status=$?
    exec {lock}>&-
    return $status
}

build_ffmpeg_once() {
    local target=$1 cache version upstream flags work lame_version opus_version
    ensure_packages "${FFMPEG_PACKAGES[@]}"
    cache=$(sorvane_cache)
    version=$(archive_version libavcodec-dev)
    lame_version=$(archive_version libmp3lame-dev)
    opus_version=$(archive_version libopus-dev)
    upstream=${version#*:}
    upstream=${upstream%-*}
    flags=(
        --enable-static --disable-shared --disable-programs --disable-doc --disable-debug
        --disable-autodetect --disable-network --disable-everything
        --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc
        --enable-demuxer=oma,mp3 --enable-parser=mpegaudio
        --enable-decoder=atrac3,atrac3al,atrac3p,atrac3pal,mp3,mp3float,pcm_s16be
        --enable-encoder=flac,alac,aac,libmp3lame,libopus --enable-libmp3lame --enable-libopus
        --enable-muxer=ipod,mp3,ogg
        # Each output read back and decoded, as the check of a written file does it.
        --enable-demuxer=wav,flac,mov,ogg --enable-parser=flac --enable-decoder=pcm_s16le,flac,alac,aac,opus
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
        flags+=(--enable-cross-compile --cross-prefix=x86_64-w64-mingw32- --arch=x86_64 --target-os=mingw32
                --pkg-config=pkg-config)  # reading only our prefix's .pc files (PKG_CONFIG_LIBDIR below)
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
    local patches=("$SORVANE_FFMPEG_PATCHES"/*.patch)
    FFMPEG_PREFIX=$cache/ffmpeg-$target-${version//[:~+]/_}-$(
        { echo "${flags[*]} $lame_version $opus_version"; cat "${patches[@]}"; } | sha1sum | cut -c1-10)
    [ -f "$FFMPEG_PREFIX/lib/libavformat.a" ] && return 0

    # LAME and libopus into the same prefix, where FFmpeg's configure finds them.
    local opus_flags=(--disable-doc --disable-extra-programs)
    case $target in
    windows) opus_flags+=(--disable-stack-protector) ;;  # MinGW's needs libssp at link time
    web) opus_flags+=(--disable-rtcd --disable-intrinsics --disable-asm --disable-stack-protector) ;;
    esac
    rm -rf "$FFMPEG_PREFIX"
    if [ "$target" = fuzz ]; then
        # The fuzzers' LAME and libopus are not instrumented (only FFmpeg is):
        # the Linux build's, of the same sources and options, serve them.
        copy_encoders_from "$(build_ffmpeg linux >&2 && echo "$FFMPEG_PREFIX")" "$FFMPEG_PREFIX"
    else
        build_autotools_library "$target" "$FFMPEG_PREFIX" lame "$lame_version" \
            --disable-frontend --disable-decoder --disable-gtktest --disable-analyzer-hooks
        build_autotools_library "$target" "$FFMPEG_PREFIX" opus "$opus_version" "${opus_flags[@]}"
    fi
    flags+=(--extra-cflags="-I$FFMPEG_PREFIX/include" --extra-ldflags="-L$FFMPEG_PREFIX/lib" --pkg-config-flags=--static)

    work=$cache/ffmpeg-src-$target
    fetch_debian_source "$work" "ffmpeg=$version" ffmpeg
    # Our few changes to FFmpeg, each explained at the top of its patch.
    local patch
    for patch in "${patches[@]}"; do
        patch -s -p1 -d "$work/ffmpeg" <"$patch" || { echo "FFmpeg patch $patch does not apply" >&2; return 1; }
    done
    echo "Building FFmpeg $version for $target (static, LGPL, only what the program uses; a few minutes)"
    mkdir -p "$work/build"
    (cd "$work/build" && PKG_CONFIG_LIBDIR=$FFMPEG_PREFIX/lib/pkgconfig \
        ../ffmpeg/configure "${flags[@]}" --prefix="$FFMPEG_PREFIX" >configure.log 2>&1) ||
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
(apt-get source ffmpeg=$version), with Sorvane's own changes, given whole at
the end of this file. Built statically and configured with:
  ${flags[*]}

LAME (libmp3lame), the MP3 encoder

License: GNU Library General Public License version 2 or later (COPYING.lame).
Source: Debian's source package lame, version $lame_version
(apt-get source lame=$lame_version), configured with
  --disable-shared --enable-static --disable-frontend --disable-decoder

Opus (libopus), the Opus encoder

License: BSD 3-clause licence (COPYING.opus).
Source: Debian's source package opus, version $opus_version
(apt-get source opus=$opus_version), configured with
  --disable-shared --enable-static ${opus_flags[*]}

Sorvane's own source (MIT) is public, so the program can be relinked with changed
builds of these libraries.

Sorvane's changes to FFmpeg's source, applied (patch -p1) before it was built:
EOT
    cat "${patches[@]}" >>"$FFMPEG_PREFIX/SOURCE.txt"
    rm -rf "$work"
}
