#!/usr/bin/env bash
# The test command: on a fresh Debian machine it installs the packages it needs, configures,
# builds and runs every test. The printing tests (label cups) start a CUPS scheduler of their
# own on loopback (tools/cups/cupsd.sh) and stop it again.
#   1. a release build (gcc): unit and interop tests; the benchmarks are built, not run;
#   2. a sanitizer build (clang, AddressSanitizer + UndefinedBehaviorSanitizer) with the
#      libFuzzer targets: the same tests again, and each fuzz target for a bounded time;
#   3. a ThreadSanitizer build (clang): the unit tests, for the code that runs on threads.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
          libbenchmark-dev zlib1g-dev libtiff-dev libtiff-tools python3 python3-pil
          libfreetype-dev libfontconfig-dev fonts-dejavu-core
          cups cups-client libcups2-dev poppler-utils ghostscript
          libwxgtk3.2-dev libx11-dev xvfb xauth)
. tools/install_packages.sh

jobs=$(nproc)
python=/usr/bin/python3

# The window tests (label gui) run on a display of their own: a private Xvfb server, stopped
# when this script ends. Without one they are skipped and say why.
xvfb_pid=
stop_xvfb() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null; true; }
trap stop_xvfb EXIT
gui_display=
if command -v Xvfb >/dev/null; then
    for n in $(seq 90 119); do
        [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$n" ] && break
            sleep 0.1
        done
        if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
            gui_display=":$n"
            break
        fi
        kill "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
    done
fi
[ -n "$gui_display" ] || echo "test.sh: no Xvfb display could be started; the window tests are skipped"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPython3_EXECUTABLE="$python" -DZM_WERROR=ON
cmake --build build/release -j "$jobs"
DISPLAY="$gui_display" ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DZM_SANITIZE=ON -DZM_FUZZ=ON -DZM_BENCH=OFF -DZM_WERROR=ON -DPython3_EXECUTABLE="$python"
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs"

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DZM_SANITIZE_THREAD=ON -DZM_BENCH=OFF -DZM_WERROR=ON -DPython3_EXECUTABLE="$python"
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L unit
tools/main_job.sh
