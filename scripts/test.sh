#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   1. the normal build, warnings as errors, every test;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build, every test;
#   3. a ThreadSanitizer build, the tests labelled "threads";
#   4. the fuzz targets (clang, libFuzzer), each a few seconds over its
#      seed corpus (scripts/fuzz_campaign.sh runs the long campaign).
# Also checks that the C++ sources follow .clang-format and the CMake files
# their layout (scripts/check_cmake_format.sh), and that the driver builds
# as a real Windows kernel-mode driver (scripts/check_windows_driver.sh).
# EVK_QUICK=1 runs only step 1 (for a quick local round).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cd "$here"

echo "== format check"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
"$here/scripts/check_cmake_format.sh"

echo "== Windows kernel-mode build of the driver"
"$here/scripts/check_windows_driver.sh" "$here/build-windows"

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== build and test"
"$here/scripts/build.sh" build -DEVK_WERROR=ON
"$here/scripts/check_library_cycles.sh" build
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${EVK_QUICK:-0}" = 1 ]; then exit 0; fi

echo "== ASan + UBSan"
"$here/scripts/build.sh" build-asan -DEVK_WERROR=ON -DEVK_SANITIZE=address -DEVK_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$here/cmake/lsan.supp \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== TSan (threaded tests)"
"$here/scripts/build.sh" build-tsan -DEVK_WERROR=ON -DEVK_SANITIZE=thread -DEVK_BENCHMARKS=OFF -DEVK_GUI=OFF
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -L threads -j "$jobs"

echo "== Fuzz targets over their corpora"
"$here/scripts/build_fuzzers.sh" build-fuzz
ctest --test-dir build-fuzz --output-on-failure -L fuzz -j "$jobs"
