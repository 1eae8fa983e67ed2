#!/bin/sh
# Picks the Debian packages whose pictures make the BC7 measuring set: photographs, game
# textures and UI art, with and without alpha, each package small enough to download quickly.
# Prints one line per package that apt-cache knows and that is under the size cap:
#   NAME KIND MiB
# Kinds say what the package's pictures are; fetch_measure_set.sh reads this list.
# The packages the held-out checks use (colobot-common-textures, python3-skimage,
# plasma-workspace-wallpapers, openarena-081-textures) and the one the games samples come from
# (extremetuxracer-data) are left out, so this set is a third, independent one.
#   scripts/pick_measure_packages.sh > build/measure_packages.txt
# Needs `apt-get update` to have run once.
set -eu

max_mib=${MAX_MIB:-200}

# name kind: photo (wallpapers, photographs), texture (game surfaces, often tiled), ui (sprites,
# icons, title art; mostly with alpha)
candidates='
mate-backgrounds photo
ukui-wallpapers photo
sway-backgrounds photo
endless-sky-data photo
cube2-data texture
scorched3d-data texture
flare-game texture
supertux-data texture
hedgewars-data ui
pingus-data ui
freeciv-data ui
desktop-base ui
'

echo "$candidates" | while read -r name kind; do
  [ -n "$name" ] || continue
  bytes=$(apt-cache show "$name" 2>/dev/null | awk '/^Size:/ { print $2; exit }')
  [ -n "$bytes" ] || { echo "skipped $name: apt-cache does not know it" >&2; continue; }
  mib=$((bytes / 1048576))
  [ "$mib" -le "$max_mib" ] || { echo "skipped $name: $mib MiB" >&2; continue; }
  echo "$name $kind $mib"
done
