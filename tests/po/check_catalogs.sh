#!/usr/bin/env bash
# The catalogs against the sources (the programs' and the page's): po/sorvane.pot holds exactly the messages
# the sources mark (it was remade after the last change of a text), every
# catalog is well formed and translates every message, none missing, none fuzzy;
# and each catalog's language is offered wherever the languages are listed.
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

# Each catalog's language (English is the untranslated default of the
# desktop's files) is offered wherever the languages are listed: the desktop
# entry, AppStream, the page's list of languages and the Windows setup, which
# has Japanese besides and says each of its texts in every language it has.
missing=0
for catalog in po/*.po; do
    language=$(basename "$catalog" .po)
    grep -q "<option value=\"$language\"" web/index.html || { echo "web/index.html: no $language in the list of languages"; missing=1; }
    [ "$language" = en ] && continue
    for key in GenericName Comment Keywords; do
        grep -q "^$key\[$language\]=" data/org.sorvane.Sorvane.desktop ||
            { echo "data/org.sorvane.Sorvane.desktop: no $key[$language]"; missing=1; }
    done
    [ "$(grep -c "xml:lang=\"$language\"" data/org.sorvane.Sorvane.metainfo.xml.in)" -ge 2 ] ||
        { echo "data/org.sorvane.Sorvane.metainfo.xml.in: no summary and description in $language"; missing=1; }
done
setup_languages=$(grep -c '^!insertmacro MUI_LANGUAGE' packaging/windows/sorvane.nsi)
catalogs=$(find po -name '*.po' | wc -l)
[ "$setup_languages" -eq $((catalogs + 1)) ] ||
    { echo "packaging/windows/sorvane.nsi: $setup_languages languages, not the $catalogs catalogs' and Japanese"; missing=1; }
while read -r count name; do
    [ "$count" -eq "$setup_languages" ] ||
        { echo "packaging/windows/sorvane.nsi: $name in $count of its $setup_languages languages"; missing=1; }
done < <(sed -n 's/^LangString \([A-Za-z]*\) .*/\1/p' packaging/windows/sorvane.nsi | sort | uniq -c)
[ "$missing" -eq 0 ] || exit 1
echo "catalogs: complete"
