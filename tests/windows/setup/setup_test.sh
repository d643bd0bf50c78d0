#!/bin/sh
# The setup program and the uninstaller in fresh Wine prefixes, driven by
# the UI robot on an Xvfb of its own, with the results read from the prefix's
# files and registry.
#
#   setup_test.sh BUILD_DIR SOURCE_DIR WORK_DIR SETTINGS_KEY
#
# SETTINGS_KEY is the product's key as reg.exe writes it (HKLM\...\2.1); the
# versions key and the company key are its parents.
#
# Prefix "host": the host registered (App Paths "photoshp.exe" with a
# settings file in "Adobe Photoshop Settings" only) and another program's
# runtime DLLs of the original names in the system folder. The package is
# unpacked from its zip and installed; the test host runs the installed
# export module; the settings are used; a second installation goes over
# the first; the setup's Uninstall button removes everything the setup
# installed and nothing else.
#
# Prefix "plain": no host. The proposed destination; a missing package file
# with its warning, its copy message and Retry; the uninstaller started
# directly: No, a missing setup information file, no installation record,
# and a real removal; then a user who may not write the installation record.
set -eu

build=$1
source=$2
work=$3
product_key=$4
wine_sh="$source/cmake/omb-wine.sh"
robot_dir="$source/tests/windows/setup"
artefacts="$build/artefacts"
package_zip="$build/package/OmbrelJPEG-2.1.zip"
package_dir="$build/package/OmbrelJPEG"
mkdir -p "$work" "$artefacts"
failures=0

# The other GUI tests run beside this one and grab their windows from the
# screen, where a window of ours (the setup's background covers all of it)
# would show instead: our windows go to a display of their own.
xvfb="$work/xvfb"
sh "$wine_sh" start-xvfb "$xvfb" >/dev/null
trap 'status=$?; sh "$wine_sh" stop-xvfb "$xvfb"; exit $status' EXIT

winpath() { printf 'Z:%s\n' "$1" | sed 's|/|\\|g'; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
wine_run() { sh "$wine_sh" run --display "$xvfb" wine "$@"; }
robot() {
  script=$1
  shift
  printf '%s\n' "--- robot $script $*"
  defines=""
  for d in "$@"; do defines="$defines --define $d"; done
  # shellcheck disable=SC2086
  if ! wine_run "$(winpath "$build/bin/ombrobot.exe")" --define "ARTEFACTS=$(winpath "$artefacts")" \
      --define "WAIT_MESSAGE=$(winpath "$build/bin/setup_wait_message.exe")" \
      $defines "$(winpath "$robot_dir/$script")"; then
    fail "robot script $script $*"
  fi
}

new_prefix() {
  export WINEPREFIX="$work/$1"
  unset WINEPATH
  sh "$wine_sh" init
  sh "$wine_sh" start-server "$xvfb"
  drive="$WINEPREFIX/drive_c"
  system="$drive/windows/system32"
}
end_prefix() { sh "$wine_sh" stop-server; }

reg_value() {  # KEY VALUE: the value's data, or nothing
  wine_run reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
reg_key_exists() { wine_run reg query "$1" >/dev/null 2>&1; }

product_versions_key="${product_key%\\*}"
company_key="${product_versions_key%\\*}"
uninstall_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Ombrel JPEG plug-in'
modules="OmbJPEGe.8be OmbJPEGf.8bf OmbJPEGi.8bi"
system_files="ombjplug.dll ombjuns.exe Ombrel.hlp ombgcc_s_dw2-1.dll ombstdc++-6.dll"

expect_same() {  # FILE REFERENCE
  if [ ! -f "$1" ]; then fail "$1 is missing"; elif ! cmp -s "$1" "$2"; then fail "$1 differs from $2"; fi
}
expect_gone() { if [ -e "$1" ]; then fail "$1 is still there"; fi; }

expect_installed() {  # FOLDER (Unix) APP_PATH
  for f in $modules; do expect_same "$1/$f" "$package_dir/$f"; done
  for f in $system_files; do expect_same "$system/$f" "$package_dir/$f"; done
  expect_same "$drive/windows/inf/ombjplug.inf" "$package_dir/ombjplug.inf"
  [ "$(reg_value "$product_key" AppPath)" = "$2" ] || fail "AppPath is '$(reg_value "$product_key" AppPath)', not '$2'"
  [ "$(reg_value "$uninstall_key" DisplayName)" = "Ombrel JPEG plug-in" ] || fail "DisplayName"
  [ "$(reg_value "$uninstall_key" UninstallString)" = 'C:\windows\system32\ombjuns.exe' ] ||
    fail "UninstallString is '$(reg_value "$uninstall_key" UninstallString)'"
  # What the list of installed programs shows of the package.
  bytes=0
  for f in $modules $system_files ombjplug.inf; do bytes=$((bytes + $(stat -c %s "$package_dir/$f"))); done
  for entry in "DisplayVersion=2.1" "Publisher=Ombrel Technologies" "InstallLocation=$2" \
      'DisplayIcon=C:\windows\system32\ombjuns.exe' "NoModify=0x1" "NoRepair=0x1" \
      "EstimatedSize=$(printf '0x%x' $(((bytes + 1023) / 1024)))"; do
    found=$(reg_value "$uninstall_key" "${entry%%=*}")
    [ "$found" = "${entry#*=}" ] || fail "${entry%%=*} is '$found', not '${entry#*=}'"
  done
}

expect_removed() {  # FOLDER (Unix) [from-package]
  # The installed uninstaller cannot delete its own file while it runs; it
  # is removed when the system starts again. One started from the package
  # removes the installed copy at once.
  if [ "${2:-}" = from-package ]; then
    expect_gone "$system/ombjuns.exe"
  else
    [ -f "$system/ombjuns.exe" ] || fail "the uninstaller was deleted while it ran"
  fi
  wine_run wineboot -r >/dev/null 2>&1
  for f in $modules; do expect_gone "$1/$f"; done
  for f in $system_files; do expect_gone "$system/$f"; done
  expect_gone "$drive/windows/inf/ombjplug.inf"
  if reg_key_exists "$product_key"; then fail "the product key is still there"; fi
  if reg_key_exists "$uninstall_key"; then fail "the uninstall entry is still there"; fi
  for value in DisplayName UninstallString DisplayVersion Publisher InstallLocation EstimatedSize DisplayIcon \
      NoModify NoRepair; do
    [ -z "$(reg_value "$uninstall_key" $value)" ] || fail "the uninstall entry's $value is still there"
  done
  left=$(ls "$system" | grep -i '^omb' || true)
  [ -z "$left" ] || fail "stray files in the system folder: $left"
}

# The plug-in folder is the host's: uninstalling leaves it and the user's
# own file in it, and nothing of ours.
put_user_file() { echo "the user's own notes" >"$1/notes.txt"; }
expect_folder_kept() {  # FOLDER (Unix)
  if [ ! -d "$1" ]; then
    fail "the plug-in folder $1 was removed"
    return
  fi
  [ "$(cat "$1/notes.txt" 2>/dev/null)" = "the user's own notes" ] || fail "the user's file in $1 was removed"
  left=$(ls "$1" | grep -v '^notes.txt$' || true)
  [ -z "$left" ] || fail "stray files in the plug-in folder: $left"
}

# ---------------------------------------------------------------- host
new_prefix host
mkdir -p "$drive/Host/Adobe Photoshop Settings" "$drive/Host/Plug-ins"
printf '[Photoshop]\r\nPlugInDirectory=C:\\Host\\Plug-ins\r\n' >"$drive/Host/Adobe Photoshop Settings/Photoshop.ini"
cp "$drive/Host/Adobe Photoshop Settings/Photoshop.ini" "$work/Photoshop.ini"
wine_run reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\photoshp.exe' /v Path /d 'C:\Host' /f >/dev/null
# Another program's runtime DLLs of the names the compiler gives them.
for f in libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll; do
  echo "another program's $f" >"$system/$f"
  cp "$system/$f" "$work/decoy-$f"
done
mkdir -p "$drive/Download"
python3 -m zipfile -e "$package_zip" "$drive/Download"
setup='C:\Download\OmbrelJPEG\ombsetup.exe'

robot install.robot "SETUP=$setup"
expect_installed "$drive/Plugins/New/Deeper" 'C:\Plugins\New\Deeper'

# The installed export module loads from its folder, with the library and
# the runtime from the system folder, and answers the host.
echo "--- test host with the installed export module"
(cd "$drive" && wine_run "$(winpath "$build/bin/ombtesthost.exe")" 'C:\Plugins\New\Deeper\OmbJPEGe.8be' \
  --call 0 --robot click) >"$work/testhost.log" 2>&1 || fail "the test host with the installed module: $(tail -5 "$work/testhost.log")"

# The plug-ins' settings land in the installation's key.
wine_run "$(winpath "$build/bin/setup_settings_user.exe")" || fail "storing settings"
[ -n "$(reg_value "$product_key" 'Plugin options')" ] || fail "the settings were not stored"

robot reinstall.robot "SETUP=$setup"
expect_installed "$drive/Plugins/New/Deeper" 'C:\Plugins\New\Deeper'
[ "$(ls "$drive/Plugins/New/Deeper" | wc -l)" -eq 3 ] || fail "stray files in the plug-in folder: $(ls "$drive/Plugins/New/Deeper")"
put_user_file "$drive/Plugins/New/Deeper"

# A module that cannot be deleted: the uninstaller names it, removes the
# rest, and keeps the record and its setup information file so that it can
# be run again.
chmod a-w "$drive/Plugins/New/Deeper/OmbJPEGi.8bi"
robot uninstall_leftover.robot 'UNINSTALLER=C:\windows\system32\ombjuns.exe'
chmod u+w "$drive/Plugins/New/Deeper/OmbJPEGi.8bi"
expect_same "$drive/Plugins/New/Deeper/OmbJPEGi.8bi" "$package_dir/OmbJPEGi.8bi"
expect_gone "$drive/Plugins/New/Deeper/OmbJPEGe.8be"
expect_gone "$system/ombjplug.dll"
expect_same "$drive/windows/inf/ombjplug.inf" "$package_dir/ombjplug.inf"
[ "$(reg_value "$product_key" AppPath)" = 'C:\Plugins\New\Deeper' ] || fail "the record went with a file left"
[ -n "$(reg_value "$uninstall_key" UninstallString)" ] || fail "the uninstall entry went with a file left"

# Another version of the product and another product of the company: their
# keys stay when this one goes.
wine_run reg add "$product_versions_key\\2.0" /v Kept /d yes /f >/dev/null
wine_run reg add "$company_key\\Another product" /v Kept /d yes /f >/dev/null

# The Uninstall button; a second robot answers the uninstaller's question.
wine_run "$(winpath "$build/bin/ombrobot.exe")" --timeout 60000 --define ANSWER=yes \
  --define "WAIT_MESSAGE=$(winpath "$build/bin/setup_wait_message.exe")" --define "OWNER=Ombrel JPEG plug-in Setup" \
  "$(winpath "$robot_dir/answer_uninstall.robot")" &
answer=$!
robot uninstall_button.robot "SETUP=$setup"
wait $answer || fail "answering the uninstaller"
expect_removed "$drive/Plugins/New/Deeper"
expect_folder_kept "$drive/Plugins/New/Deeper"
for key in "$product_versions_key\\2.0" "$company_key\\Another product"; do
  [ "$(reg_value "$key" Kept)" = yes ] || fail "$key was removed"
done
for f in libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll; do expect_same "$system/$f" "$work/decoy-$f"; done
expect_same "$drive/Host/Adobe Photoshop Settings/Photoshop.ini" "$work/Photoshop.ini"
[ -n "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\photoshp.exe' Path)" ] ||
  fail "the host's registration was removed"
end_prefix

# ---------------------------------------------------------------- plain
new_prefix plain
wine_run "$(winpath "$build/bin/ombrobot.exe")" --timeout 60000 --define "ARTEFACTS=$(winpath "$artefacts")" \
  "$(winpath "$robot_dir/help_viewer.robot")" &
viewer=$!
robot no_host.robot "SETUP=$(winpath "$package_dir/ombsetup.exe")"
wait $viewer || fail "the help viewer did not open"
left=$(find "$drive" "$package_dir" "$PWD" -maxdepth 3 -iname RelPlugins)
[ -z "$left" ] || fail "a relative destination was created: $left"

mkdir -p "$drive/pkg"
cp "$package_dir"/* "$drive/pkg/"
rm "$drive/pkg/OmbJPEGf.8bf"
# An installation the user aborts or declines leaves nothing behind.
for script in abort_install.robot decline_errors.robot; do
  robot "$script" 'SETUP=C:\pkg\ombsetup.exe'
  expect_gone "$drive/Aborted"
  expect_gone "$drive/windows/inf/ombjplug.inf"
  left=$(ls "$system" | grep -i '^omb' || true)
  [ -z "$left" ] || fail "$script: files left in the system folder: $left"
  if reg_key_exists "$company_key"; then fail "$script: the company key is there"; fi
  if reg_key_exists "$uninstall_key"; then fail "$script: the uninstall entry is there"; fi
done
robot missing_file.robot 'SETUP=C:\pkg\ombsetup.exe' 'CMD=C:\windows\system32\cmd.exe' \
  "RESTORE_FROM=$(winpath "$package_dir/OmbJPEGf.8bf")" 'RESTORE_TO=C:\pkg\OmbJPEGf.8bf'
expect_installed "$drive/Plugins" 'C:\Plugins'

uninstaller='C:\windows\system32\ombjuns.exe'
robot uninstall.robot "UNINSTALLER=$uninstaller" ANSWER=no
expect_installed "$drive/Plugins" 'C:\Plugins'

# A damaged setup information file is refused as one that cannot be
# opened: nothing is removed, here or elsewhere.
inf="$drive/windows/inf/ombjplug.inf"
cp "$inf" "$work/ombjplug.inf"
echo "a file of the system's own" >"$system/OmbJPEGe.8be"
echo "a file of the system's own" >"$drive/windows/OmbJPEGe.8be"
wine_run reg add "$company_key\\Another product" /v Kept /d yes /f >/dev/null
for kind in no-destinations windows-folder truncated foreign-key; do
  python3 "$robot_dir/damage_inf.py" "$kind" "$work/ombjplug.inf" "$inf"
  robot uninstall_no_inf.robot "UNINSTALLER=$uninstaller" 'INF=C:\windows\inf\ombjplug.inf' "KIND=$kind"
  cp "$work/ombjplug.inf" "$inf"
  expect_installed "$drive/Plugins" 'C:\Plugins'
  for f in "$system/OmbJPEGe.8be" "$drive/windows/OmbJPEGe.8be"; do
    [ "$(cat "$f" 2>/dev/null)" = "a file of the system's own" ] || fail "$kind: $f was removed"
  done
  [ "$(reg_value "$company_key\\Another product" Kept)" = yes ] ||
    fail "$kind: another product's key was removed"
done
rm "$system/OmbJPEGe.8be" "$drive/windows/OmbJPEGe.8be"
wine_run reg delete "$company_key\\Another product" /f >/dev/null

mv "$drive/windows/inf/ombjplug.inf" "$work/ombjplug.inf"
robot uninstall_no_inf.robot "UNINSTALLER=$uninstaller" 'INF=C:\windows\inf\ombjplug.inf'
for f in $modules; do expect_same "$drive/Plugins/$f" "$package_dir/$f"; done
mv "$work/ombjplug.inf" "$drive/windows/inf/ombjplug.inf"

# Without the installation record the uninstaller ends silently, and the
# setup information file is not touched.
wine_run reg delete "$product_key" /v AppPath /f >/dev/null
robot uninstall.robot "UNINSTALLER=$uninstaller" ANSWER=yes
for f in $modules; do expect_same "$drive/Plugins/$f" "$package_dir/$f"; done
expect_same "$drive/windows/inf/ombjplug.inf" "$package_dir/ombjplug.inf"

wine_run reg add "$product_key" /v AppPath /d 'C:\Plugins' /f >/dev/null
# Started from the unpacked package, the uninstaller removes the installed
# files and leaves the package's own. With no other product of the company
# and nothing of the user's, the keys and the folder the setup made go too.
robot uninstall.robot 'UNINSTALLER=C:\pkg\ombjuns.exe' ANSWER=yes
expect_removed "$drive/Plugins" from-package
expect_gone "$drive/Plugins"
if reg_key_exists "$company_key"; then fail "the empty company key is still there"; fi
for f in $(ls "$package_dir"); do expect_same "$drive/pkg/$f" "$package_dir/$f"; done

# Without the right to write the installation record.
wine_run "$(winpath "$build/bin/setup_read_only_key.exe")" || fail "making the key read-only"
robot registry_denied.robot "SETUP=$(winpath "$package_dir/ombsetup.exe")"
for f in $modules; do expect_same "$drive/Restricted/$f" "$package_dir/$f"; done
[ -z "$(reg_value "$product_key" AppPath)" ] || fail "AppPath was written"
end_prefix

echo "setup test: $failures failures"
[ "$failures" -eq 0 ]
