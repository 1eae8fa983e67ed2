#!/bin/sh
# The one measuring command: our release tool beside astc-encoder's command line (ASTC 4x4, 6x6
# and 8x8), bc7e (BC7) and rgbcx (BC1, BC3, BC4, BC5), with PSNR, times on one core and on every
# CPU, peak memory, the machine's ceiling and each speed-up's share of it, printed as Markdown
# tables, one per format. See scripts/measure_parallel.py for what each figure is. Run after a
# release build; needs astcenc (Debian package), npm (for the BC7 and BCn peers, installed on
# first use into $TMPDIR) and python3-pil.
#
#   scripts/measure_parallel.sh [--games DIR] [--tool PATH] [--repeat N]
#                               [--formats astc,bc7,bc1,bc3,bc4,bc5,astc6x6,astc8x8,ktx2]
#                               [picture ...]
set -eu
exec /usr/bin/python3 "$(dirname "$0")/measure_parallel.py" "$@"
