# fetch_debian_source DEST PACKAGE DIR. Sourced by the build scripts.
# Fetches Debian's source package PACKAGE ("name=version") and unpacks it into
# DEST/DIR, through a private source list made from the machine's own
# (binary) sources: the machine's apt setup is not touched, and apt checks
# the download against the signed archive index.
fetch_debian_source() {
    local dest=$1 package=$2 dir=$3 sources
    rm -rf "$dest"
    mkdir -p "$dest/apt/lists/partial" "$dest/apt/sources"
    for sources in /etc/apt/sources.list.d/*.sources; do
        [ -f "$sources" ] || continue
        sed -n '/^Types:.*\bdeb\b/,/^$/p' "$sources" | sed 's/^Types:.*/Types: deb-src/' \
            >"$dest/apt/sources/$(basename "$sources")"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$dest/apt/sources.list"
    else
        : >"$dest/apt/sources.list"
    fi
    local apt_private=(-o Dir::Etc::SourceList="$dest/apt/sources.list" -o Dir::Etc::SourceParts="$dest/apt/sources"
                       -o Dir::State::Lists="$dest/apt/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
                       -o APT::Sandbox::User=root)
    echo "Fetching the source package $package"
    apt-get "${apt_private[@]}" -qq update
    (cd "$dest" && apt-get "${apt_private[@]}" -qq source --download-only "$package" &&
        # The maintainer's signature on the .dsc is not checked again: apt has
        # already matched every file against the signed archive index.
        dpkg-source --no-check -x ./*.dsc "$dir" >/dev/null)
}
