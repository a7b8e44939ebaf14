# Shared by ./run and ./test: install what is missing, then configure and build.
# Sourced, not run.

felm_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
    libgl-dev fonts-dejavu-core fonts-liberation2 libuchardet-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libacl1-dev libattr1-dev acl
    clang libclang-rt-14-dev
    xvfb xdotool openbox x11-utils x11-xkb-utils imagemagick xclip desktop-file-utils
    scdoc dpkg-dev lintian appstream file man-db
    dbus-daemon dbus-bin at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi
    qt6-wayland sway wtype grim wl-clipboard libwayland-dev libwayland-bin ibus ibus-libpinyin
)

felm_install() {
    local missing=()
    local p
    for p in "${felm_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# felm_build DIR [cmake options...]
felm_build() {
    local dir=$1
    shift
    # CMake refuses to switch the generator of a configured folder: a folder set up earlier
    # with another one (by hand, or by an IDE) is configured afresh, its build files kept.
    local cache="$felm_root/$dir/CMakeCache.txt"
    if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
        echo "$dir/ was configured with another generator; configuring it again for Ninja"
        rm -rf "$cache" "$felm_root/$dir/CMakeFiles"
    fi
    cmake -S "$felm_root" -B "$felm_root/$dir" -G Ninja "$@" >/dev/null
    cmake --build "$felm_root/$dir"
}
