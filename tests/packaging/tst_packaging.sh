#!/usr/bin/env bash
# The per-user install. Stages the archive's tree from a build, runs its install.sh into
# temporary data folders and checks what the app's updater relies on (versions/<version>, the
# relative link "current") and what the desktop needs (the entry, its Exec, the icons).
#
#   tst_packaging.sh <cmake> <build dir> <version> <app id>
set -euo pipefail
cmake=$1 build=$2 version=$3 app_id=$4
next=$version.1

# The plain case expects an unquoted Exec, so the folder's path must need no quoting.
tmp=$(mktemp -d)
[[ $tmp =~ ^[A-Za-z0-9/._-]+$ ]] || { rmdir "$tmp" && tmp=$(mktemp -d /tmp/tst_packaging.XXXXXX); }
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

declare -A stage
stage[$version]=$tmp/stage/orvan-$version
stage[$next]=$tmp/stage/orvan-$next
for component in app archive; do
  "$cmake" --install "$build" --prefix "${stage[$version]}" --component "$component" --strip >/dev/null
done
cp -R "${stage[$version]}" "${stage[$next]}"
echo "$next" >"${stage[$next]}/VERSION"

# run_install <folder> <HOME> [XDG_DATA_HOME]: the documented one-liner's second half, run from
# the folder the archive was unpacked in.
run_install() {
  local dir=$1 env=(HOME="$2")
  [[ $# -ge 3 ]] && env+=(XDG_DATA_HOME="$3")
  mkdir -p "$2"
  (cd "$(dirname "$dir")" && env -u XDG_DATA_HOME "${env[@]}" "./$(basename "$dir")/install.sh") \
    >"$tmp/output" 2>&1
}

# expect_installed <data folder> <version> <Exec line>
expect_installed() {
  local data=$1 v=$2 exec=$3
  local root=$data/Orvan/install
  local dir=$root/versions/$v
  local entry=$data/applications/$app_id.desktop
  for program in orvan orvan-sidecar; do
    [[ -x $dir/bin/$program ]] || fail "$v: $dir/bin/$program is not executable"
    cmp -s "${stage[$v]}/bin/$program" "$dir/bin/$program" || fail "$v: $program differs from the staged one"
  done
  [[ $(<"$dir/VERSION") == "$v" ]] || fail "$v: VERSION in $dir reads $(<"$dir/VERSION")"
  [[ -L $root/current && $(readlink "$root/current") == "versions/$v" ]] ||
    fail "$v: current is '$(readlink "$root/current")', not versions/$v"
  [[ $(stat -c %a "$data/Orvan") == 700 ]] || fail "$v: $data/Orvan is open to others"
  local leftovers
  leftovers=$(find "$root" "$data/applications" -maxdepth 2 -name '.*' 2>&1 || true)
  [[ -z $leftovers ]] || fail "$v: temporary files left: $leftovers"
  [[ $(grep '^Exec=' "$entry") == "$exec" ]] || fail "$v: $(grep '^Exec=' "$entry"), expected $exec"
  for size in 32x32 128x128 256x256; do
    cmp -s "${stage[$v]}/share/icons/hicolor/$size/apps/$app_id.png" \
      "$data/icons/hicolor/$size/apps/$app_id.png" || fail "$v: no $size icon"
  done
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "$v: the desktop entry is not valid"
  fi
}

# The same data folder through a first install, the same version again, then a newer one.
data=$tmp/a/data
run_install "${stage[$version]}" "$tmp/a/home" "$data" || fail "first install: $(<"$tmp/output")"
expect_installed "$data" "$version" "Exec=$data/Orvan/install/current/bin/orvan %U"
grep -qF "$data/Orvan/install/versions/$version" "$tmp/output" || fail "the output does not say where: $(<"$tmp/output")"

touch "$data/Orvan/install/versions/$version/stale"
run_install "${stage[$version]}" "$tmp/a/home" "$data" || fail "second install: $(<"$tmp/output")"
expect_installed "$data" "$version" "Exec=$data/Orvan/install/current/bin/orvan %U"
[[ ! -e $data/Orvan/install/versions/$version/stale ]] || fail "installing again kept a file the archive lacks"

run_install "${stage[$next]}" "$tmp/a/home" "$data" || fail "newer install: $(<"$tmp/output")"
expect_installed "$data" "$next" "Exec=$data/Orvan/install/current/bin/orvan %U"
cmp -s "${stage[$version]}/bin/orvan" "$data/Orvan/install/versions/$version/bin/orvan" ||
  fail "the older version's folder did not survive the newer install"
[[ -z $(find "$tmp/a/home" -mindepth 1) ]] || fail "with XDG_DATA_HOME set, HOME was written to"

# Where XDG_DATA_HOME leads, and how its path is written into Exec (quoted when it must be, with
# the value's backslashes doubled again).
home=$tmp/home
cases=(
  # XDG_DATA_HOME                  | data folder                 | Exec's program, as written
  "$tmp/with space/data"           "$tmp/with space/data"        "\"$tmp/with space/data/Orvan/install/current/bin/orvan\""
  "$tmp/q\"d\$b\\s%/data"          "$tmp/q\"d\$b\\s%/data"       "\"$tmp/q\\\\\"d\\\\\$b\\\\\\\\s%%/data/Orvan/install/current/bin/orvan\""
  "$tmp/trailing/"                 "$tmp/trailing"               "$tmp/trailing/Orvan/install/current/bin/orvan"
  "-"                              "$home/-/.local/share"        "$home/-/.local/share/Orvan/install/current/bin/orvan"
  "relative/data"                  "$home/relative/data/.local/share" "$home/relative/data/.local/share/Orvan/install/current/bin/orvan"
)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  xdg=${cases[i]} data=${cases[i + 1]} exec=${cases[i + 2]}
  case $xdg in
    -) run_install "${stage[$version]}" "$home/-" ;;
    /*) run_install "${stage[$version]}" "$home/$i" "$xdg" ;;
    *) run_install "${stage[$version]}" "$home/$xdg" "$xdg" ;;
  esac || fail "XDG_DATA_HOME '$xdg': $(<"$tmp/output")"
  expect_installed "$data" "$version" "Exec=$exec %U"
done
[[ ! -e $tmp/stage/relative ]] || fail "a relative XDG_DATA_HOME was used"

# A folder that is not an unpacked archive is refused before anything is written. (Linked, not
# copied: VERSION is replaced, not written through.)
for bad in "" "../escape" ".hidden" "1.0/x" "-rf" $'1.0\r'; do
  rm -rf "$tmp/bad" && mkdir -p "$tmp/bad" && cp -al "${stage[$version]}" "$tmp/bad/orvan"
  rm "$tmp/bad/orvan/VERSION" && printf '%s\n' "$bad" >"$tmp/bad/orvan/VERSION"
  if run_install "$tmp/bad/orvan" "$tmp/bad/home" "$tmp/bad/data"; then
    fail "VERSION '$bad' was accepted"
  fi
  [[ ! -e $tmp/bad/data ]] || fail "VERSION '$bad' was refused only after writing"
done
rm -rf "$tmp/bad" && mkdir -p "$tmp/bad/orvan/bin"
cp "${stage[$version]}/install.sh" "${stage[$version]}/VERSION" "$tmp/bad/orvan/"
cp "${stage[$version]}/bin/orvan" "$tmp/bad/orvan/bin/"
if run_install "$tmp/bad/orvan" "$tmp/bad/home" "$tmp/bad/data"; then
  fail "a folder without the sidecar was installed"
fi
[[ ! -e $tmp/bad/data ]] || fail "a folder without the sidecar was refused only after writing"

# A kill at any point of an install leaves a `current` that runs: installing the same version
# again (the folder `current` names is the one replaced) and a newer one. The install is run
# under bash with a trap before every command (functions and subshells too) that kills it with
# SIGKILL at command number N, for every N until it runs to its end. Small stand-ins for the
# programs keep the many copies quick.
kill_stage=$tmp/kill/stage
for v in "$version" "$next"; do
  mkdir -p "$kill_stage/orvan-$v/bin"
  cp "${stage[$version]}/install.sh" "$kill_stage/orvan-$v/"
  cp -R "${stage[$version]}/share" "$kill_stage/orvan-$v/"
  echo "$v" >"$kill_stage/orvan-$v/VERSION"
  printf '#!/bin/sh\necho "%s"\n' "$v" >"$kill_stage/orvan-$v/bin/orvan"
  printf '#!/bin/sh\n' >"$kill_stage/orvan-$v/bin/orvan-sidecar"
  chmod 755 "$kill_stage/orvan-$v/bin/"*
done
killer='step=$1; n=0; set -T; trap '"'"'n=$((n + 1)); if [ "$n" -eq "$step" ]; then kill -9 $$; fi'"'"' DEBUG; set --; . "$0"'
pristine=$tmp/kill/pristine
mkdir -p "$tmp/kill/home"
run_install "$kill_stage/orvan-$version" "$tmp/kill/home" "$pristine" || fail "kill test set-up: $(<"$tmp/output")"
for v in "$version" "$next"; do
  finished=0
  for ((step = 1; step <= 3000 && !finished; step++)); do
    data=$tmp/kill/data
    rm -rf "$data" && cp -a "$pristine" "$data"
    # (The shell's own "Killed" report goes with the rest of the output.)
    if { (cd "$kill_stage" && env -u XDG_DATA_HOME HOME="$tmp/kill/home" XDG_DATA_HOME="$data" \
      bash -c "$killer" "./orvan-$v/install.sh" "$step"); } >/dev/null 2>&1; then
      finished=1
    fi
    ran=$("$data/Orvan/install/current/bin/orvan" 2>&1) || ran="does not run: $ran"
    if [[ $ran != "$version" && $ran != "$v" ]]; then
      fail "installing $v over $version, killed before command $step: current $ran"
      continue 2
    fi
  done
  ((finished)) || fail "installing $v never ran to its end under the kill trap"
  [[ $ran == "$v" ]] || fail "installing $v ran to its end, but current runs $ran"
done

((failures == 0))
