#!/usr/bin/env bash
# The catalogs against the sources (the programs' and the page's): po/sorvane.pot holds exactly the messages
# the sources mark (it was remade after the last change of a text), every
# catalog is well formed and translates every message, none missing, none fuzzy.
#   check_catalogs.sh SOURCE_DIR
set -euo pipefail
cd "$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mapfile -t sources < <(find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort)
xgettext --from-code=UTF-8 --language=C++ --keyword=N_ --keyword=NP_:1,2 --keyword=translate -o "$scratch/now.pot" "${sources[@]}"
mapfile -t page_sources < <(find web -name '*.js' | LC_ALL=C sort)
xgettext --from-code=UTF-8 --language=JavaScript --keyword=translate --keyword=translatePlural:1,2 --join-existing \
    -o "$scratch/now.pot" "${page_sources[@]}"
# The same messages both ways; msgcmp counts untranslated messages as missing unless told.
msgcmp --use-untranslated po/sorvane.pot "$scratch/now.pot" ||
    { echo "po/sorvane.pot lacks messages of the sources: cmake --build BUILD --target pot"; exit 1; }
msgcmp --use-untranslated "$scratch/now.pot" po/sorvane.pot ||
    { echo "po/sorvane.pot has messages the sources no longer have: cmake --build BUILD --target pot"; exit 1; }

for catalog in po/*.po; do
    statistics=$(msgfmt --check --statistics -o /dev/null "$catalog" 2>&1)
    echo "$catalog: $statistics"
done
# Every catalog is complete: each message of the sources translated, none fuzzy
# (msgfmt --check fails the one whose translation drops or adds a "%s").
for catalog in po/*.po; do
    msgcmp "$catalog" "$scratch/now.pot"
    statistics=$(msgfmt --check --statistics -o /dev/null "$catalog" 2>&1)
    case $statistics in
    *fuzzy* | *untranslated*) echo "$catalog is not complete: $statistics"; exit 1 ;;
    esac
done
echo "catalogs: complete"
