#!/bin/sh
# Measures the built plug-in and writes docs/measurements.md with its plots.
#   tools/measure/zephclipper-measure.sh [build dir]
# Needs the targets ZephClipper_VST3, zephclipper-measure and zeph_clipper_bench
# built in the build dir, and python3 with matplotlib for the plots.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
vst3=$build/plugins/zephclipper/ZephClipper_artefacts/Release/VST3/ZephClipper.vst3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/tools/measure/zephclipper-measure" "$vst3" "$work" > /dev/null
# Debian's matplotlib lives with the system interpreter.
if ! ${PYTHON:-/usr/bin/python3} -c "import matplotlib" 2>/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get install -y -qq python3-matplotlib > /dev/null
fi
${PYTHON:-/usr/bin/python3} "$root/tools/measure/plot.py" "$work" "$root/docs"
python3 "$root/tools/bench-table.py" "$build/bench/zeph_clipper_bench" --markdown --json "$work/bench.json" \
    > "$work/bench.md"

{
    echo "# ZephClipper measurements"
    echo
    echo "Produced by \`tools/measure/zephclipper-measure.sh\` from the built VST3, hosted through JUCE's"
    echo "hosting classes ($(uname -m), $(date -u +%Y-%m-%d)). Defaults unless stated: ceiling -0.3 dB,"
    echo "softness 20 %, oversampling 4x (\"os\" on, \"osfactor\" 4x)."
    echo
    cat "$work/measurements-body.md"
    echo "## CPU"
    echo
    echo "\`tools/bench-table.py\` over \`zeph_clipper_bench\` (Google Benchmark): 48 kHz, 512-sample blocks,"
    echo "drive +6 dB, noise input; ns per sample frame (a stereo frame for stereo rows) and the real-time"
    echo "factor (how many times faster than real time one instance runs). (a) is JUCE's 4x oversampler"
    echo "alone, (b) the same plus the clip curve through scalar tanhf per oversampled sample, or per"
    echo "sample at the base rate, and JUCE's oversampler at 16x (four half-band IIR stages, maximum"
    echo "quality) with the same scalar curve; \"before\" rows are the processor computing through the"
    echo "scalar clip curve and JUCE's oversampler, in the same run. \"(c) os 8x\" and \"os 16x\" rows run"
    echo "the anti-aliased curve; every ratio below comes from this one run."
    echo
    cat "$work/bench.md"
} > "$root/docs/measurements.md"
echo "wrote $root/docs/measurements.md"
