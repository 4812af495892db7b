# SPDX-License-Identifier: BSD-2-Clause
# Shared by the installation tests: a scratch directory, and y4m pictures as raw YUV.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# y4m_to_yuv IN OUT: the pictures of a 4:2:0 YUV4MPEG2 file without its header and FRAME lines.
y4m_to_yuv() {
  local header width height frame offset size
  header=$(head -n 1 "$1")
  width=$(sed -n 's/.* W\([0-9]*\).*/\1/p' <<<"$header")
  height=$(sed -n 's/.* H\([0-9]*\).*/\1/p' <<<"$header")
  frame=$((width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2)))
  offset=$((${#header} + 1))
  size=$(stat -c %s "$1")
  : >"$2"
  while [ "$offset" -lt "$size" ]; do
    [ "$(dd if="$1" bs=1M iflag=skip_bytes,count_bytes skip="$offset" count=6 2>/dev/null)" = FRAME ] \
      || { echo "no FRAME line at byte $offset of $1" >&2; return 1; }
    dd if="$1" bs=1M iflag=skip_bytes,count_bytes skip=$((offset + 6)) count="$frame" 2>/dev/null >>"$2"
    offset=$((offset + 6 + frame))
  done
}
