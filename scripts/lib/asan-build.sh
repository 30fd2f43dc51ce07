# The clang ASan+UBSan build that the sanitizer suite and the fuzzers share.
# Sourced by scripts/test-sanitizers.sh and scripts/fuzz.sh: both configure it
# alike, or each would rebuild what the other built.
ZEPH_ASAN_BUILD_DIR="${ZEPH_ASAN_BUILD_DIR:-build-asan}"
# clang builds JUCE's modules with the sanitizers in less than half gcc's time.
ZEPH_CLANG_ARGS=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
ZEPH_ASAN_CMAKE_ARGS=(-G Ninja -DCMAKE_BUILD_TYPE=Release "${ZEPH_CLANG_ARGS[@]}"
    -DZEPH_SANITIZE=address -DZEPH_BUILD_FUZZERS=ON -DZEPH_BUILD_BENCHMARKS=OFF)
