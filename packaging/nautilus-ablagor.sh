#!/bin/sh
# Nautilus script: starts Ablagor on the selected folder, or on the folder
# that is open when nothing is selected.
folder=$(printf '%s\n' "${NAUTILUS_SCRIPT_SELECTED_FILE_PATHS:-}" | head -n 1)
[ -n "$folder" ] || folder=$(pwd)
[ -d "$folder" ] || folder=$(dirname -- "$folder")
exec ablagor "$folder"
