#!/bin/sh
# Installs Orvan for the current user from the unpacked archive this script sits in:
#
#   tar -xzf orvan-<version>-<target>.tar.gz && ./orvan-<version>/install.sh
#
# The folder is copied to $XDG_DATA_HOME/Orvan/install/versions/<version> (XDG_DATA_HOME is
# ~/.local/share when unset), the link install/current is pointed at it, and a desktop entry and
# icons make the app show in the desktop's launcher. Other versions are left where they are: the
# app removes old ones itself once a newer one has started and quit. Nothing here needs root.
#
# The folder `current` names is never moved: a kill at any point leaves a `current` that runs.
set -eu

fail() {
    printf 'install.sh: %s\n' "$*" >&2
    exit 1
}

src=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd -P)

[ -r "$src/VERSION" ] || fail "no VERSION file in $src: run the install.sh of an unpacked archive"
version=$(head -n 1 "$src/VERSION")
# The version names a folder beside the hidden ones made below.
case $version in
    '' | .* | -* | *[!A-Za-z0-9.+~_-]*) fail "unusable version in $src/VERSION: '$version'" ;;
esac
for program in orvan orvan-sidecar; do
    [ -x "$src/bin/$program" ] || fail "$src/bin/$program is missing or not executable"
done

# As the XDG base directory rules (and Qt, which the app's updater uses) have it: a relative
# XDG_DATA_HOME is ignored.
case ${XDG_DATA_HOME:-} in
    /*) data_home=$XDG_DATA_HOME ;;
    *)
        [ -n "${HOME:-}" ] || fail "HOME is not set"
        data_home=$HOME/.local/share
        ;;
esac
[ "$data_home" = / ] || data_home=${data_home%/}
case $data_home in
    *'
'*) fail "the data folder's path has a line break: $data_home" ;;
esac

root=$data_home/Orvan/install
versions=$root/versions
target=$versions/$version
incoming=$versions/.incoming-$version.$$
outgoing=$versions/.outgoing-$version.$$
standby=$versions/.standby-$version.$$
link=$root/.current.$$
apps=$data_home/applications
entry_tmp=$apps/.orvan-entry.$$

cleanup() {
    rm -rf "$incoming"
    # A failure between the two renames must not lose the version that was there.
    if [ -e "$outgoing" ] && [ ! -e "$target" ]; then
        mv -T "$outgoing" "$target" || :
    fi
    rm -rf "$outgoing"
    # `current` may name the standby copy: it goes back to the version's own folder first, and
    # where that is gone the standby copy stays the one that runs.
    if [ -e "$standby" ]; then
        if [ "$(readlink "$root/current" 2>/dev/null || :)" != "versions/${standby##*/}" ]; then
            rm -rf "$standby"
        elif [ -x "$target/bin/orvan" ] && point_current "$version"; then
            rm -rf "$standby"
        fi
    fi
    rm -f "$link" "$entry_tmp"
}

# Points `current` at a folder under versions/ in one step: a new link renamed over the old one.
# Relative, so the whole data folder can move.
point_current() {
    rm -f "$link"
    ln -s "versions/$1" "$link" && mv -T "$link" "$root/current"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ ! -d "$data_home/Orvan" ]; then
    mkdir -p "$data_home"
    # The app's own data lives in this folder too; it keeps it to its owner.
    (umask 077 && mkdir "$data_home/Orvan")
fi
mkdir -p "$versions"

if [ -d "$root/current" ] && [ ! -L "$root/current" ]; then
    fail "$root/current is a folder, not a link: move it away and run again"
fi
previous=$(readlink "$root/current" 2>/dev/null || :)

# Copied under a temporary name, then renamed: a half copy is never seen as the version.
rm -rf "$incoming"
mkdir "$incoming"
cp -R "$src/." "$incoming/"
if [ "$previous" = "versions/$version" ] && [ -d "$target" ]; then
    # The same version again: `current` names the folder about to be replaced, so it names a
    # whole copy of its own until the replacement is in place.
    mkdir "$standby"
    cp -R "$src/." "$standby/"
    point_current "${standby##*/}"
fi
if [ -e "$target" ] || [ -L "$target" ]; then
    mv -T "$target" "$outgoing"
fi
mv -T "$incoming" "$target"
rm -rf "$outgoing"
point_current "$version"
rm -rf "$standby"

# The Exec key's rules: an argument with a reserved character is quoted whole, with " ` $ \
# escaped inside; the value's own escaping then doubles every backslash; a % is written %%.
program=$root/current/bin/orvan
case $program in
    *[!A-Za-z0-9/._+@,:=-]*)
        escaped=$(printf '%s\n' "$program" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
        exec_arg=\"$escaped\"
        shown=\'$program\'
        ;;
    *)
        exec_arg=$program
        shown=$program
        ;;
esac

mkdir -p "$apps"
for entry in "$src"/share/applications/*.desktop; do
    [ -f "$entry" ] || continue
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in
            'Exec=orvan' | 'Exec=orvan '*) printf 'Exec=%s%s\n' "$exec_arg" "${line#Exec=orvan}" ;;
            *) printf '%s\n' "$line" ;;
        esac
    done <"$entry" >"$entry_tmp"
    mv -f "$entry_tmp" "$apps/${entry##*/}"
done

if [ -d "$src/share/icons" ]; then
    mkdir -p "$data_home/icons"
    cp -R "$src/share/icons/." "$data_home/icons/"
fi

# The launchers' caches: refreshed when the tools are there, never a reason to fail.
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$apps" >/dev/null 2>&1 || :
fi
hicolor=$data_home/icons/hicolor
# A cache made here would hide icons that others add later without refreshing it, so only one
# already there is refreshed; without one, launchers rescan a theme folder that changed.
if [ -f "$hicolor/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -q -t -f "$hicolor" >/dev/null 2>&1 || :
fi
touch "$hicolor" 2>/dev/null || :

printf 'Orvan %s is installed in %s\n' "$version" "$target"
printf 'Start it from the application menu, or run:\n  %s\n' "$shown"
if [ -n "$previous" ] && [ "$previous" != "versions/$version" ]; then
    printf 'If an older Orvan is running, quit it first: a second start brings it to the front.\n'
fi
