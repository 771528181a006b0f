#!/usr/bin/env bash
# The main job: one sample job from hot folder to TIFF files. On a fresh Debian machine it
# installs the packages the build needs when they are missing, builds what the job needs (a
# release build of tovra, quindle.i32, maldrek.i32 and the RIP stand-in), makes a program
# folder in a temporary place with devices that write TIFF files through quindle and a hot
# folder, has the RIP stand-in write a four-colour job folder with its layout through maldrek
# into that hot folder, runs tovra without a display until the job's log line appears, and
# prints where the output TIFF files are and the log line.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
          libtiff-dev libtiff-tools python3 python3-pil libfreetype-dev libfontconfig-dev
          fonts-dejavu-core libcups2-dev)
. tools/install_packages.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPython3_EXECUTABLE=/usr/bin/python3 -DZM_WERROR=ON >/dev/null
cmake --build "$build" -j "${ZM_JOBS:-$(nproc)}" --target tovra quindle maldrek ripstand quindle_site

target_file() {  # the built file of a target, by name
    find "$build" -name "$1" -type f -perm -u+r | head -n 1
}
tovra=$(target_file tovra)
quindle=$(target_file quindle.i32)
maldrek=$(target_file maldrek.i32)
ripstand=$(target_file ripstand)
site=$(target_file quindle_site)

work=$(mktemp -d "${TMPDIR:-/tmp}/tovra-main-job.XXXXXX")
export ZM_PROGRAM_DIR=$work/program ZM_WINDOWS_DIR=$work/windows ZM_PLATFORM_INI=$work/platform.ini
mkdir -p "$ZM_PROGRAM_DIR" "$ZM_WINDOWS_DIR" "$work/jobs"
winpath() { printf 'C:%s' "${1//\//\\}"; }

"$site" "$quindle" "$work/hot/ply" "$work/hot/tiff" "$work/moved" "$work/out"

# The RIP's job: one page of four plates (cyan, magenta, yellow, black) at 600 dpi, group 4,
# written as a job folder, with its layout written straight into the hot folder.
cat >"$work/rip.job" <<EOF
set=/PSopFile=$(winpath "$work/jobs")
set=/PSopPlyDir=$(winpath "$work/hot/ply")
set=/PSopDircetPly=1
set=/PSopColor=CMYK
set=/PSopCompress=COMPRESS_G4
dpi=600
colortype=6
bits=1,1,1,1
values=1,2,3,4
job=1
name=1. Sample.pdf
page=1;Composite;gen:2400x1800:7
endjob
EOF
"$ripstand" "$maldrek" "$work/rip.job" >"$work/ripstand.out"

"$tovra" >"$work/tovra.out" 2>&1 &
pid=$!
line=
for _ in $(seq 1 1200); do
    if [ -s "$ZM_PROGRAM_DIR/zm.log" ]; then
        line=$(head -n 1 "$ZM_PROGRAM_DIR/zm.log")
        break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" || true

if [ -z "$line" ]; then
    echo "main job: no log line; tovra said:" >&2
    cat "$work/tovra.out" >&2
    exit 1
fi
echo "Output TIFF files:"
find "$work/out" -type f -name '*.tif' | sort
echo "Job log line:"
echo "$line"
case "$line" in
    *Completed) ;;
    *) exit 1 ;;
esac
