# Installs the Debian packages the build needs, when they are missing.
# Sourced by ./run and ./test.
RINGPICK_PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
  iaxmodem libboost-dev libpng-dev zlib1g-dev console-setup-linux console-data unifont chromium chromium-driver
  python3-selenium)

ensure_deps() {
  local missing=()
  for p in "${RINGPICK_PACKAGES[@]}"; do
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
