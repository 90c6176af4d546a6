#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop needs:
# both programs, the desktop entry, the AppStream metadata and the icons, each
# accepted by its validator.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

expected=(
    bin/sorvane
    bin/sorvane-cli
    share/applications/org.sorvane.Sorvane.desktop
    share/mime/packages/org.sorvane.Sorvane.xml
    share/man/man1/sorvane.1.gz
    share/man/man1/sorvane-cli.1.gz
    share/bash-completion/completions/sorvane-cli
    share/doc/sorvane/changelog.gz
    share/metainfo/org.sorvane.Sorvane.metainfo.xml
    share/icons/hicolor/scalable/apps/org.sorvane.Sorvane.svg
    share/doc/sorvane/copyright
    share/locale/en/LC_MESSAGES/sorvane.mo
)
# A build that links the static FFmpeg libraries carries their licence and source note.
if grep -q '^SORVANE_FFMPEG_PREFIX:PATH=.' "$build_dir/CMakeCache.txt"; then
    expected+=(share/doc/sorvane/ffmpeg/COPYING.LGPLv2.1 share/doc/sorvane/ffmpeg/SOURCE.txt)
fi
for size in 16 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/org.sorvane.Sorvane.png")
done
missing=0
for file in "${expected[@]}"; do
    if [ ! -s "$prefix/$file" ]; then
        echo "not installed: $file"
        missing=1
    fi
done
[ "$missing" -eq 0 ]

desktop-file-validate "$prefix/share/applications/org.sorvane.Sorvane.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/org.sorvane.Sorvane.metainfo.xml"
# The desktop entry's program and icon must be among the installed files.
grep -qx 'Exec=sorvane %F' "$prefix/share/applications/org.sorvane.Sorvane.desktop"
grep -qx 'MimeType=audio/x-oma;' "$prefix/share/applications/org.sorvane.Sorvane.desktop"
# The type it opens is one the installed definition gives OMA files, by name and by content.
update-mime-database "$prefix/share/mime" >/dev/null
mime_files=$(mktemp -d)
printf 'ea3\003\000\000\000\000\000\000' >"$mime_files/by-content"
for name in track.oma older.aa3 older.omg; do printf 'not read' >"$mime_files/$name"; done
for file in "$mime_files/track.oma" "$mime_files/older.aa3" "$mime_files/older.omg" "$mime_files/by-content"; do
    type=$(XDG_DATA_DIRS="$prefix/share" XDG_DATA_HOME=/nonexistent gio info -a standard::content-type "$file" 2>/dev/null |
        sed -n 's/^ *standard::content-type: //p')
    [ "$type" = audio/x-oma ] || { echo "$file is $type, not audio/x-oma"; exit 1; }
done
rm -rf "$mime_files"
grep -qx 'Icon=org.sorvane.Sorvane' "$prefix/share/applications/org.sorvane.Sorvane.desktop"
# The manual pages read without a warning; the completion offers the options,
# OMA files, and --name's fields where a pattern is typed.
for page in sorvane sorvane-cli; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "man $page: $warnings"; exit 1; }
done
completions=$(cd "$(mktemp -d)" && touch a.OMA b.oma c.txt d.aa3 e.OMG && bash -c '
    source "$0"
    COMP_WORDS=(sorvane-cli --ke); COMP_CWORD=1; _sorvane_cli; echo "${COMPREPLY[*]}"
    COMP_WORDS=(sorvane-cli ""); COMP_CWORD=1; _sorvane_cli; printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "; echo
    COMP_WORDS=(sorvane-cli --name "{artist}/{al"); COMP_CWORD=2; COMPREPLY=(); _sorvane_cli; echo "${COMPREPLY[*]}"
    COMP_WORDS=(sorvane-cli --name "{album}/"); COMP_CWORD=2; COMPREPLY=(); _sorvane_cli; echo "${COMPREPLY[*]}"' \
    "$prefix/share/bash-completion/completions/sorvane-cli")
[ "$completions" = "--keep-folders
a.OMA b.oma d.aa3 e.OMG 
{artist}/{album}
{album}/{title} {album}/{artist} {album}/{album} {album}/{track} {album}/{year} {album}/{genre} {album}/{name}" ] ||
    { echo "completion: $completions"; exit 1; }

# The installed programs find their catalogs beside them, in a tree moved
# anywhere (here: a scratch prefix nobody configured).
moved=$(mktemp -d)
mv "$prefix"/* "$moved"/
line=$(LANG=en_US.UTF-8 LANGUAGE= "$moved/bin/sorvane-cli" /nonexistent.oma "$moved/out.wav" || true)
rm -rf "$moved"
[ "$line" = "/nonexistent.oma: File not found" ] || { echo "the moved tree speaks no English: '$line'"; exit 1; }
echo "installed files are complete and valid"
