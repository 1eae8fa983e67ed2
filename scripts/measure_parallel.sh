#!/bin/sh
# The one measuring command: our release tool beside astc-encoder's command line (ASTC 4x4) and
# bc7e (BC7), on one core and on every CPU, with PSNR, peak memory, the machine's ceiling and
# each speed-up's share of it, printed as Markdown tables. See scripts/measure_parallel.py for
# what each figure is. Run after a release build; needs astcenc (Debian package), npm (for the
# BC7 peer, installed on first use into $TMPDIR) and python3-pil.
#
#   scripts/measure_parallel.sh [--games DIR] [--tool PATH] [--repeat N] [--formats astc,bc7]
#                               [picture ...]
set -eu
exec /usr/bin/python3 "$(dirname "$0")/measure_parallel.py" "$@"
