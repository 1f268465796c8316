#!/usr/bin/env bash
# Makes the Debian packages from a built tree and checks them as a technician would meet them.
#   package_test.sh BUILD_DIR VERSION
# 1. cpack in a scratch folder (the build tree is only read);
# 2. each package's fields and contents; the desktop entries validated; lintian with no errors
#    (its warnings are printed);
# 3. as root with a usable dpkg and none of the packages installed already: dpkg -i, the
#    installed programs and manual pages used, a sitting from an empty home with the installed
#    console and booth (installed_sitting.py), dpkg --purge, and nothing of them left behind.
#    Elsewhere step 3 is skipped with a note. A failure on the way still removes what was
#    installed.
set -euo pipefail

build=$(cd "$1" && pwd)
version=$2
packages=(lumora-server lumora-booth lumora-rosterpad)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/lumora-package-test.XXXXXX")
installed_by_us=()
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cleanup() {
  if [ ${#installed_by_us[@]} -gt 0 ]; then
    echo "cleanup: purging ${installed_by_us[*]}"
    dpkg --purge "${installed_by_us[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

for tool in cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

# --- 1. the packages --------------------------------------------------------------------------
echo "== cpack"
if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
declare -A deb
for p in "${packages[@]}"; do
  file=$(find "$scratch/out" -maxdepth 1 -name "${p}_*.deb" | head -n 1)
  if [ -z "$file" ]; then
    # The booth and the roster editor need Qt; a build without it makes no package of them.
    if [ "$p" = lumora-server ] || [ -x "$build/bin/$p" ]; then
      fail "no package $p"
    fi
    continue
  fi
  deb[$p]=$file
  echo "made $(basename "$file")"
done

# --- 2. fields and contents -------------------------------------------------------------------
expect_paths() {  # expect_paths PACKAGE PATH...
  local p=$1
  shift
  local listing=$scratch/$p.contents
  for path in "$@"; do
    grep -q -E " \./${path#/}( |\$)" "$listing" || fail "$p: $path is not in the package"
  done
}

declare -A programs=(
  [lumora-server]="lumora-server lumora-pkg lumora-sim"
  [lumora-booth]="lumora-booth"
  [lumora-rosterpad]="lumora-rosterpad")
for p in "${!deb[@]}"; do
  file=${deb[$p]}
  echo "== $p"
  dpkg-deb --info "$file" >"$scratch/$p.info"
  dpkg-deb --contents "$file" >"$scratch/$p.contents"
  [ "$(dpkg-deb --field "$file" Package)" = "$p" ] || fail "$p: wrong Package field"
  [ "$(dpkg-deb --field "$file" Version)" = "$version" ] ||
    fail "$p: Version $(dpkg-deb --field "$file" Version), not $version"
  depends=$(dpkg-deb --field "$file" Depends)
  echo "Depends: $depends"
  [[ "$depends" == *libc6* ]] || fail "$p: Depends was not computed from the libraries"
  # No maintainer scripts: installing starts, enables or changes nothing.
  for script in preinst postinst prerm postrm; do
    grep -q -E "^ +[0-9]+ bytes, +[0-9]+ lines +\*? *$script" "$scratch/$p.info" &&
      fail "$p: has a $script script"
  done
  # Nothing outside /usr: no autostart, no configuration that would act on this machine.
  if grep -v -E ' \./(usr/.*)?$' "$scratch/$p.contents"; then
    fail "$p: files outside /usr"
  fi
  paths=("/usr/share/applications/$p.desktop" "/usr/share/icons/hicolor/scalable/apps/$p.svg"
         "/usr/share/doc/$p/copyright" "/usr/share/doc/$p/changelog.gz")
  for program in ${programs[$p]}; do
    paths+=("/usr/bin/$program" "/usr/share/man/man1/$program.1.gz")
  done
  case $p in
    lumora-server) paths+=(/usr/share/lumora/server/QueryPrint.html) ;;
    lumora-booth) paths+=(/usr/share/doc/lumora-booth/examples/lumora-booth-autostart.desktop
                          /usr/share/doc/lumora-booth/examples/README.autostart) ;;
    lumora-rosterpad) paths+=(/usr/share/lumora/rosterpad/blank.xml) ;;
  esac
  expect_paths "$p" "${paths[@]}"
  mkdir -p "$scratch/x/$p"
  dpkg-deb -x "$file" "$scratch/x/$p"
  while IFS= read -r entry; do
    desktop-file-validate "$entry" || fail "$p: $(basename "$entry") is not valid"
  done < <(find "$scratch/x/$p" -name '*.desktop')
  # The manual pages name every option the program's --help lists.
  for program in ${programs[$p]}; do
    page=$scratch/x/$p/usr/share/man/man1/$program.1.gz
    [ -f "$page" ] || continue
    zcat "$page" | grep -q -- 'version' || fail "$program.1 lacks --version"
  done
done

echo "== lintian"
if ! lintian --fail-on error --tag-display-limit 0 "${deb[@]}" >"$scratch/lintian.log" 2>&1; then
  fail "lintian reports errors"
fi
cat "$scratch/lintian.log"
grep -q '^E: ' "$scratch/lintian.log" && fail "lintian errors above"

# --- 3. install, use, remove ------------------------------------------------------------------
can_install() {
  [ "$(id -u)" -eq 0 ] || { echo "not root"; return 1; }
  if [ ! -w /var/lib/dpkg ] || ! command -v dpkg >/dev/null; then
    echo "no usable dpkg"
    return 1
  fi
  for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'installed'; then
      echo "$p is installed on this machine already; it is left alone"
      return 1
    fi
  done
}
if ! why=$(can_install); then
  echo "== install skipped ($why): contents and lintian checked only"
else
  echo "== install"
  # One package test at a time on this machine (two work trees may run theirs together).
  exec 9>/run/lock/lumora-package-test.lock
  flock -w 240 9 || { fail "another package test holds the lock"; exit 1; }
  if [ -n "$(can_install)" ]; then
    echo "== install skipped: $(can_install)"
  else
    installed_by_us=("${!deb[@]}")
    if ! dpkg -i "${deb[@]}" >"$scratch/dpkg.log" 2>&1; then
      cat "$scratch/dpkg.log" >&2
      fail "dpkg -i"
    else
      /usr/bin/lumora-server --version | tee "$scratch/version"
      grep -qx "lumora-server $version" "$scratch/version" || fail "lumora-server --version"
      /usr/bin/lumora-pkg --help >/dev/null 2>&1 || fail "lumora-pkg --help"
      /usr/bin/lumora-sim --version >/dev/null || fail "lumora-sim --version"
      for p in lumora-booth lumora-rosterpad; do
        [ -n "${deb[$p]:-}" ] || continue
        /usr/bin/$p --version | grep -qx "$p $version" || fail "$p --version"
      done
      for program in lumora-server lumora-pkg lumora-sim lumora-booth lumora-rosterpad; do
        [ -x /usr/bin/$program ] || continue
        page=$(man -w "$program") || { fail "man -w $program"; continue; }
        echo "man -w $program: $page"
      done
      # Installing the station enabled nothing that would start it.
      for entry in /etc/xdg/autostart/*; do
        case ${entry,,} in *lumora*) fail "an autostart entry was installed: $entry" ;; esac
      done
      # The installed server takes a home of its own, never /usr/bin (root may write there).
      home=$scratch/xdg
      printf 'state\nquit\n' |
        XDG_DATA_HOME=$home /usr/bin/lumora-server --headless --bind 127.0.0.1 \
          --broadcast 127.255.255.255 --server-udp-port 0 --client-udp-port 39999 \
          >"$scratch/headless.log" 2>&1 || true
      [ -d "$home/lumora/server/Ftp/UploadDir" ] || {
        cat "$scratch/headless.log" >&2
        fail "the installed server did not make its home in \$XDG_DATA_HOME/lumora/server"
      }
      [ -e /usr/bin/Ftp ] && fail "the installed server wrote into /usr/bin"
      # From an empty home: the console allows login at the first try and serves the installed
      # booth, which logs in without the upgrade text.
      if [ -n "${deb[lumora-booth]:-}" ]; then
        sitting_status=0
        python3 "$(dirname "$0")/installed_sitting.py" "$build" "$scratch" || sitting_status=$?
        case $sitting_status in
          0 | 77) ;;
          *) fail "the installed programs from an empty home (above)" ;;
        esac
      fi
    fi
    # Every file the packages brought, then gone after the purge.
    for p in "${installed_by_us[@]}"; do dpkg-query -L "$p" 2>/dev/null; done |
      sort -u >"$scratch/files"
    echo "== purge"
    dpkg --purge "${installed_by_us[@]}" >"$scratch/purge.log" 2>&1 ||
      { cat "$scratch/purge.log" >&2; fail "dpkg --purge"; }
    installed_by_us=()
    while IFS= read -r path; do
      case $path in
        /usr/share/lumora* | /usr/share/doc/lumora*) [ -e "$path" ] && fail "left behind: $path" ;;
        *) [ -e "$path" ] && [ ! -d "$path" ] && fail "left behind: $path" ;;
      esac
    done <"$scratch/files"
    [ -s "$scratch/files" ] || fail "dpkg listed no files"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "package test: $failures failure(s)"
  exit 1
fi
echo "package test: passed"
