# Installs the Debian packages the build needs, when they are missing.
# Sourced by ./run and ./test: `ensure_deps run` asks for what building and
# running ringpick-pc needs, `ensure_deps test` for that and what only the
# tests use (GoogleTest, the benchmarks, the real peers and the browser).
RINGPICK_RUN_PACKAGES=(cmake ninja-build g++ libncurses-dev libboost-dev libpng-dev zlib1g-dev
  console-data unifont)
RINGPICK_TEST_PACKAGES=(clang libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev iaxmodem chromium
  chromium-driver python3-selenium nasm dosbox)

ensure_deps() {
  local wanted=("${RINGPICK_RUN_PACKAGES[@]}")
  [ "${1:-test}" = test ] && wanted+=("${RINGPICK_TEST_PACKAGES[@]}")
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}
