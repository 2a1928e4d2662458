#!/usr/bin/env bash
# A picture of a soak run: each program's private anonymous memory (Pss_Anon) over the run, as
# the change from its level at the end of the minutes set aside, one panel a program, written as
# SVG to standard output. The minutes set aside are shaded.
# Usage: scripts/soak_plot.sh SAMPLES.csv [--skip MINUTES] > soak.svg   (default skip: 10)
set -euo pipefail
[ $# -ge 1 ] || { sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
csv=$1
skip=10
[ "${2:-}" = --skip ] && skip=${3:?--skip needs minutes}
awk -F, -v skip="$skip" '
NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
{
    p = $col["program"]; t = $col["seconds"] / 60; v = $col["pss_anon_kib"]
    if (!(p in n)) { order[++programs] = p }
    k = ++n[p]; tx[p, k] = t; vy[p, k] = v
    if (t > tmax) tmax = t
    if (t <= skip) base[p] = v
}
END {
    w = 720; ph = 170; left = 70; right = 30; top = 30; gap = 50
    h = top + programs * (ph + gap)
    printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" font-family=\"sans-serif\" font-size=\"12\">\n", w, h
    printf "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
    printf "<text x=\"%d\" y=\"18\" font-size=\"14\">Private anonymous memory (Pss_Anon), change from the %g-minute mark, KiB</text>\n", left, skip
    pw = w - left - right
    for (i = 1; i <= programs; i++) {
        p = order[i]; y0 = top + (i - 1) * (ph + gap)
        lo = 0; hi = 0
        for (k = 1; k <= n[p]; k++) if (tx[p, k] >= skip) {
            d = vy[p, k] - base[p]; if (d < lo) lo = d; if (d > hi) hi = d
        }
        # At least 128 KiB either side, so that a flat line looks flat.
        if (lo > -128) lo = -128; if (hi < 128) hi = 128
        sx = pw / (tmax > 0 ? tmax : 1); sy = ph / (hi - lo)
        printf "<g transform=\"translate(%d,%d)\">\n", left, y0
        printf "<rect x=\"0\" y=\"0\" width=\"%.1f\" height=\"%d\" fill=\"#eeeeee\"/>\n", skip * sx, ph
        printf "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#888\"/>\n", pw, ph
        printf "<line x1=\"0\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#bbb\" stroke-dasharray=\"4 3\"/>\n", pw, hi * sy, hi * sy
        printf "<text x=\"-6\" y=\"4\" text-anchor=\"end\">%+d</text>\n", hi
        printf "<text x=\"-6\" y=\"%d\" text-anchor=\"end\">%+d</text>\n", ph + 4, lo
        printf "<text x=\"-6\" y=\"%.1f\" text-anchor=\"end\">0</text>\n", hi * sy + 4
        printf "<text x=\"6\" y=\"16\" font-weight=\"bold\">%s</text>\n", p
        # A mark every half hour (every 5 minutes in a short run).
        step = tmax > 60 ? 30 : 5
        for (m = 0; m <= tmax; m += step) {
            printf "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" stroke=\"#888\"/>\n", m * sx, m * sx, ph, ph + 4
            printf "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%d</text>\n", m * sx, ph + 16, m
        }
        printf "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">minutes</text>\n", pw, ph + 30
        printf "<polyline fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"1.2\" points=\""
        for (k = 1; k <= n[p]; k++) {
            d = vy[p, k] - base[p]; if (d < lo) d = lo; if (d > hi) d = hi
            printf "%.1f,%.1f ", tx[p, k] * sx, (hi - d) * sy
        }
        printf "\"/>\n</g>\n"
    }
    printf "</svg>\n"
}' "$csv"
