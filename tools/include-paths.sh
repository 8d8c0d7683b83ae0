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
        # Most paths are plain ones below SRC: no need to resolve them.
        case "/$included/" in
          */./* | */../* | *//*) ;;
          *)
            echo "$line:$included"
            continue
            ;;
        esac
        candidate="$src/$included"
      fi
      echo "$line:$(realpath -m --relative-to="$src" "$candidate")"
    done
}

# CMakeListOf NAME CMAKELISTS prints the items of `set(NAME ...)` in
# CMAKELISTS one a line (the build keeps the folder lists there; the set may
# run over several lines). Nothing when there is no such set.
CMakeListOf() {
  local name="$1" file="$2"
  [ -f "$file" ] || return 0
  awk -v name="$name" '
    { sub(/#.*/, "") }
    !on && $0 ~ "^set\\(" name "([[:space:]]|$)" { on = 1; sub("^set\\(" name, "") }
    on { done = sub(/\).*/, ""); n = split($0, items); for (i = 1; i <= n; i++) print items[i]; if (done) exit }
  ' "$file"
}
