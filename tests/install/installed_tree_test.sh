#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs as host authors and users do, then uses the installed files only:
#  1. `cmake --install --prefix` into an unusual folder, then the whole prefix moved elsewhere:
#     the installed zorbit-decode finds its own plug-in there, the C example host builds with
#     pkg-config, and a find_package project loads the plug-in from the folder it is told.
#  2. A prefix configured with an absolute include folder outside it, staged with DESTDIR: the
#     pkg-config file and the CMake package still point into the staged tree.
#  3. A distribution's build with a plain /usr in the pkg-config file, under a sysroot.
# Usage: installed_tree_test.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER [FLAGS]
set -euo pipefail
build=$1 source=$2 cc=$3 cxx=$4 flags=${5:-}
. "$source/tests/install/common.sh"
fail() { echo "$*" >&2; exit 1; }
unset ZORBIT_PLUGIN_PATH

# 1. Installed, then moved. Staged with DESTDIR too, so that a file installed outside the
# prefix stays behind (and never lands in this system's folders).
odd=/opt/zorbit+1.0/prefix
moved=$scratch/moved/elsewhere
DESTDIR=$scratch/stage1 cmake --install "$build" --prefix "$odd" >/dev/null
mkdir -p "$(dirname "$moved")"
mv "$scratch/stage1$odd" "$moved"
pc=$(find "$moved" -name zorbit-codec-plugin.pc)
[ -n "$pc" ] || fail "no zorbit-codec-plugin.pc installed"
[ -f "$moved/share/man/man1/zorbit-decode.1" ] || fail "no man page installed"
[ -z "$(find "$moved" -name '*.a')" ] || fail "static archives installed: $(find "$moved" -name '*.a')"
zorbit_pc() { PKG_CONFIG_PATH=$(dirname "$pc") pkg-config "$@" zorbit-codec-plugin; }
plugindir=$(realpath -e "$(zorbit_pc --variable=plugindir)")
plugin=$plugindir/zor_mp4_dec.so
[ -f "$plugin" ] && [[ $plugin == "$moved"/* ]] || fail "no plug-in in plugindir $plugindir"
! grep -q SONAME <<<"$(readelf -d "$plugin")" || fail "the plug-in has a SONAME"

# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror $flags $(zorbit_pc --cflags) \
  "$source/examples/decode_video.c" $(pkg-config --cflags --libs libavformat libavcodec libavutil) -ldl \
  -o "$scratch/decode_video"
"$scratch/decode_video" "$plugin" "$source/host/sample/sample.mp4" "$scratch/example.yuv" >/dev/null
# No --plugin and no ZORBIT_PLUGIN_PATH: the command finds the plug-in from its own folder,
# also when it is started through a symlink from elsewhere.
ln -s "$moved/bin/zorbit-decode" "$scratch/zorbit-decode"
for command in "$moved/bin/zorbit-decode" "$scratch/zorbit-decode"; do
  grep -qF "$moved/" <<<"$("$command" --version)" || fail "$command does not find the moved plug-in"
done
"$scratch/zorbit-decode" -o "$scratch/decode.y4m" >/dev/null 2>&1
y4m_to_yuv "$scratch/decode.y4m" "$scratch/decode.yuv"
cmp "$scratch/example.yuv" "$scratch/decode.yuv" \
  || fail "the example host's pictures differ from zorbit-decode's"

consumer() {  # consumer PREFIX: configures and builds the find_package project, prints its log
  cmake -S "$source/tests/install/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$1" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
  cmake --build "$scratch/consumer" >/dev/null
}
consumer "$moved" >/dev/null
"$scratch/consumer/consumer" "$plugin"

# 2. Absolute and unusual folders, staged. Only the interface is installed (the dev component),
# which needs a configured tree but no build.
rm -rf "$scratch/consumer"
cmake -S "$source" -B "$scratch/configured" -DZORBIT_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/opt/zz \
  -DCMAKE_INSTALL_INCLUDEDIR=/srv/zorbit-include \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
stage=$scratch/stage
DESTDIR=$stage cmake --install "$scratch/configured" --component dev >/dev/null
pc=$stage/opt/zz/lib/pkgconfig/zorbit-codec-plugin.pc
[ -f "$pc" ] || fail "no zorbit-codec-plugin.pc in $stage/opt/zz/lib/pkgconfig"
[ "$(realpath -m "$(zorbit_pc --variable=includedir)")" = "$stage/srv/zorbit-include" ] \
  || fail "includedir is $(zorbit_pc --variable=includedir)"
[ "$(realpath -m "$(zorbit_pc --variable=plugindir)")" = "$stage/opt/zz/lib/zorbit/plugins" ] \
  || fail "plugindir is $(zorbit_pc --variable=plugindir)"
# shellcheck disable=SC2046
"$cc" -std=c99 -pedantic -Werror -fsyntax-only $(zorbit_pc --cflags) "$source/examples/header_c99_check.c"
grep -qxF -- "-- ZorbitCodecPlugin_PLUGIN_DIR: $stage/opt/zz/lib/zorbit/plugins" <<<"$(consumer "$stage/opt/zz")" \
  || fail "the CMake package does not name the staged plug-in folder"

# 3. A distribution's build (prefix /usr, ZORBIT_RELOCATABLE_PKGCONFIG=OFF, as debian/rules
# configures it), staged as a sysroot: pkg-config gives no system folder to the compiler, and
# under PKG_CONFIG_SYSROOT_DIR the sysroot comes once before each folder.
cmake -S "$source" -B "$scratch/distribution" -DZORBIT_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DZORBIT_RELOCATABLE_PKGCONFIG=OFF -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
sysroot=$scratch/sysroot
DESTDIR=$sysroot cmake --install "$scratch/distribution" --component dev >/dev/null
pcdir=$(dirname "$(find "$sysroot" -name zorbit-codec-plugin.pc)")
in_sysroot() { PKG_CONFIG_SYSROOT_DIR=$sysroot PKG_CONFIG_LIBDIR=$pcdir pkg-config "$@" zorbit-codec-plugin; }
# (Unquoted: pkg-config may end its output with a space.)
# shellcheck disable=SC2046,SC2116
plain=$(echo $(PKG_CONFIG_LIBDIR=$pcdir pkg-config --cflags zorbit-codec-plugin))
[ -z "$plain" ] || fail "pkg-config --cflags of /usr gives $plain"
# shellcheck disable=SC2046,SC2116
cflags=$(echo $(in_sysroot --cflags))
[ -z "$cflags" ] || [ "$cflags" = "-I$sysroot/usr/include" ] || fail "under the sysroot, --cflags gives $cflags"
[ "$(in_sysroot --variable=plugindir)" = "$(dirname "$pcdir")/zorbit/plugins" ] \
  || fail "under the sysroot, plugindir is $(in_sysroot --variable=plugindir)"
