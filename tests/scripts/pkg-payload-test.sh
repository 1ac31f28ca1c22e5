#!/usr/bin/env bash
# The package's Linux-runnable parts: the payload laid out from a driver whose
# modes are wrong in every way (folders and programs 755, other files 644
# after), at its HAL path and nothing else; a link in the bundle refused; the
# component list (never relocated) and the distribution (macOS 14 or later)
# well-formed and saying so; names that would break them refused; and the
# package's scripts valid POSIX sh, as Installer runs them.
#   pkg-payload-test.sh SOURCE_DIR DRIVER
set -euo pipefail
source_dir=$1
driver=$2
mac=$source_dir/scripts/mac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cp -R "$driver" "$work/in.driver"
find "$work/in.driver" -type d -exec chmod 700 {} +
find "$work/in.driver" -type f -perm -u+x -exec chmod 700 {} +
find "$work/in.driver" -type f ! -perm -u+x -exec chmod 600 {} +
chmod 664 "$work/in.driver/Contents/Info.plist"
bash "$mac/stage-pkg-payload.sh" "$work/in.driver" "$work/root"

hal=Library/Audio/Plug-Ins/HAL
listed=$(cd "$work/root" && find . -mindepth 1 | sort)
wanted=$( { printf './%s\n' Library Library/Audio Library/Audio/Plug-Ins "$hal"
            (cd "$driver" && find . -mindepth 1 | sed "s|^\.|./$hal/QuorviaMicrophone.driver|")
            echo "./$hal/QuorviaMicrophone.driver"; } | sort)
[ "$listed" = "$wanted" ] || fail "the payload's files differ from the driver's: $(diff <(echo "$wanted") <(echo "$listed"))"
program="$work/root/$hal/QuorviaMicrophone.driver/Contents/MacOS/QuorviaMicrophone"
[ "$(stat -c %a "$program")" = 755 ] || fail "the program is $(stat -c %a "$program")"
[ "$(stat -c %a "$work/root/$hal/QuorviaMicrophone.driver/Contents/Info.plist")" = 644 ] || fail "Info.plist not 644"
odd=$(find "$work/root" \( -type d ! -perm 755 \) -o \( -type f ! -perm 755 ! -perm 644 \))
[ -z "$odd" ] || fail "modes other than 755 and 644: $odd"
echo "ok: the payload is the driver at its HAL path, folders and programs 755, files 644"

ln -s /etc/passwd "$work/in.driver/Contents/Resources/link"
if bash "$mac/stage-pkg-payload.sh" "$work/in.driver" "$work/root2" 2> "$work/err"; then
    fail "a link in the bundle was staged"
fi
grep -q "only folders and files" "$work/err" || fail "no reason for the refused link: $(cat "$work/err")"
echo "ok: a link in the bundle is refused"

bash "$mac/pkg-descriptions.sh" com.example.driver 1.2.3 Component.pkg "$work/descriptions"
plistutil -i "$work/descriptions/component.plist" -o "$work/component.bin" > /dev/null \
    || fail "component.plist is no property list"
python3 - "$work/descriptions" "$hal" <<'PY' || fail "the descriptions say something else"
import pathlib, plistlib, sys, xml.etree.ElementTree as ET
folder, hal = pathlib.Path(sys.argv[1]), sys.argv[2]
[bundle] = plistlib.loads((folder / "component.plist").read_bytes())
assert bundle["BundleIsRelocatable"] is False, bundle
assert bundle["RootRelativeBundlePath"] == hal + "/QuorviaMicrophone.driver", bundle
root = ET.parse(folder / "distribution.xml").getroot()
assert [v.get("min") for v in root.iter("os-version")] == ["14.0"]
refs = [(r.get("id"), r.get("version"), (r.text or "").strip()) for r in root.iter("pkg-ref")]
assert ("com.example.driver", "1.2.3", "Component.pkg") in refs, refs
assert root.find("domains").get("enable_localSystem") == "true"
PY
echo "ok: never relocated; macOS 14 or later; the identifier and version as given"
for bad in 'com.example"/><x' '1.0 beta' ''; do
    if bash "$mac/pkg-descriptions.sh" "$bad" 1.0 C.pkg "$work/bad" 2> /dev/null; then
        fail "the identifier '$bad' was taken into the descriptions"
    fi
    if bash "$mac/pkg-descriptions.sh" com.example "$bad" C.pkg "$work/bad" 2> /dev/null; then
        fail "the version '$bad' was taken into the descriptions"
    fi
done
echo "ok: names that would break the descriptions are refused"

for script in preinstall postinstall uninstall.sh; do
    sh -n "$mac/pkg/$script" || fail "$script is not valid sh"
done
echo "ok: the package's scripts are valid sh"
