# Sourced by the include checks. IncludesOf FILE SRC prints "LINE:PATH" for
# every #include "..." or <...> of FILE, PATH as the compiler would find it
# below SRC: a path relative to the file's folder ("../dialing/modem.h",
# "./x.h") when one is there, otherwise relative to SRC, with "." and ".."
# resolved ("pc/runtime/../board/machine.h" is pc/board/machine.h). A path
# that leaves SRC keeps its leading "../".

IncludesOf() {
  local file="$1" src="$2" dir line included candidate
  dir=$(dirname "$file")
  grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' "$file" |
    sed -E 's/^([0-9]+):[^"<]*["<]([^">]+)[">].*/\1:\2/' |
    while IFS=: read -r line included; do
      candidate="$dir/$included"
      if [ ! -e "$candidate" ]; then
        candidate="$src/$included"
      fi
      echo "$line:$(realpath -m --relative-to="$src" "$candidate")"
    done
}
