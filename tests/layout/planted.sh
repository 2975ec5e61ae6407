#!/bin/sh
# The layer check judged on planted includes: a tree of links to the real
# source folders gets one new file at a time, and the check must refuse
# each include that climbs and accept each the table allows.
# Usage: planted.sh <source dir>
here=$(cd "$(dirname "$0")" && pwd)
real="$1/src"
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
fail=0

# folder  include  expected (refused | accepted)
while read -r folder include expected; do
    case "$folder" in ''|'#'*) continue ;; esac
    rm -rf "$work/src"
    cp -as "$real" "$work/src" || exit 2
    printf '#include "%s"\n' "$include" > "$work/src/$folder/PlantedInclude.cpp"
    out=$(sh "$here/layers.sh" "$work")
    rc=$?
    case "$expected" in
    refused)
        if [ $rc -eq 0 ]; then
            echo "not refused: src/$folder including \"$include\""; fail=1
        elif ! printf '%s\n' "$out" | grep -q "src/$folder/PlantedInclude.cpp:1: .*\"$include\""; then
            echo "refused without naming the planted line: src/$folder including \"$include\":"
            echo "$out"; fail=1
        fi ;;
    accepted)
        if [ $rc -ne 0 ]; then
            echo "refused: src/$folder including \"$include\":"; echo "$out"; fail=1
        fi ;;
    esac
done <<'CASES'
# The runtime reaching up to the card library it once linked.
rtx        audio/RTXUart.h           refused
# A setting read from the option parser instead of the settings library.
audio      panel/OptionParser.h      refused
# The controller and the engine reach the dialogs only through the panel
# below them; the panel knows nothing above it.
control    dialog/DialogManager.h    refused
engine     menu/MainDial.h           refused
engine     panel/UserInterface.h     accepted
panel      dialog/Dialog.h           refused
# Records live on the floor of their lowest user, so nothing climbs to them.
storage    model/Munge.h             refused
storage    storage/MungeOp.h         accepted
audio      audio/Playlist.h          accepted
file       model/Song.h              refused
# The dialogs sit above the controller and include it downwards.
dialog     control/Controller.h      accepted
dialog     shell/CDPlayer.h          refused
# The native volumes reach the manager only through its singleton header.
filelib    file/NetVolume.h          refused
filelib    file/FileSystem.h         accepted
# The volume interface sits below both kinds of volume.
volume     filelib/FAT.h             refused
volume     file/FileSystem.h         refused
# The model calls the engine only through theRI8.
model      engine/RI8.h              accepted
model      engine/RealRI8B.h         refused
# A value type is open to every layer; the rest of the model is not.
storage    model/SampleNumber.h      accepted
storage    model/Song.h              refused
# Below is transitive: the engine reaches the volume interface through
# the model and the file layers.
engine     volume/FileVolume.h       accepted
# util sits below the runtime: it logs and asserts through its own hooks.
util       rtx/RTXDebug.h            refused
util       util/UtilHooks.h          accepted
# The settings sit below everything that reads them.
settings   rtx/RTXDebug.h            refused
CASES

# A folder the table does not know is refused as a whole.
rm -rf "$work/src"
cp -as "$real" "$work/src"
mkdir "$work/src/newfolder"
printf '#include "rtx/RTXDebug.h"\n' > "$work/src/newfolder/New.cpp"
sh "$here/layers.sh" "$work" | grep -q "src/newfolder is not in the layer table" ||
    { echo "a folder missing from the table was not reported"; fail=1; }
exit $fail
