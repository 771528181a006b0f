#!/usr/bin/env bash
# A private CUPS scheduler for the tests, on loopback only, with its configuration, spool,
# state and logs in one folder of its own, and two test queues whose jobs land in files:
#   palvesto-a4        A4 only (the default destination)
#   palvesto-a3letter  A3 (its default) and US Letter
# Each queue's job output (the document as sent, no filter) is written to <dir>/out/<queue>.pdf.
#
#   cupsd.sh start <dir>   starts it; <dir>/server then holds "127.0.0.1:<port>"
#   cupsd.sh stop <dir>    stops it
# Every wait is bounded; a start that fails says why and exits non-zero.
set -euo pipefail

die() {
    echo "cupsd.sh: $*" >&2
    exit 1
}

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || die "usage: cupsd.sh start|stop <dir>"
here=$(cd "$(dirname "$0")" && pwd)

stop() {
    [ -f "$dir/pid" ] || return 0
    local pid
    pid=$(cat "$dir/pid")
    rm -f "$dir/pid"
    kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}

case "$cmd" in
stop)
    stop
    exit 0
    ;;
start) ;;
*) die "unknown command $cmd" ;;
esac

cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
[ -x "$cupsd" ] || die "cupsd is not installed (Debian package cups)"
command -v lpadmin >/dev/null || die "lpadmin is not installed (Debian package cups-client)"

stop
rm -rf "$dir"
mkdir -p "$dir"/{conf/ppd,spool,cache,state,log,tmp,out}
dir=$(cd "$dir" && pwd)
chmod 755 "$dir" "$dir"/*

# A free port on loopback (another program may take it before the scheduler does: then the
# start is tried again with another).
free_port() {
    python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

write_cupsd_conf() {
    cat >"$dir/conf/cupsd.conf" <<CONF
LogLevel info
Listen 127.0.0.1:$1
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
# The queues keep the paper their PPD gives as default.
DefaultPaperSize None
MaxJobs 0
PreserveJobHistory Yes
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
    chmod 644 "$dir/conf/cupsd.conf"
}

user_lines=""
if [ "$(id -u)" -eq 0 ]; then
    # As root the scheduler runs its filters as lp; the output files are its own.
    user_lines="User lp
Group lp
SystemGroup root"
else
    user_lines="SystemGroup $(id -gn)"
fi
cat >"$dir/conf/cups-files.conf" <<CONF
ServerRoot $dir/conf
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
FileDevice Yes
Printcap $dir/state/printcap
$user_lines
CONF
chmod 644 "$dir/conf/cups-files.conf"

# Starts the scheduler on port $1 and waits for it: 0 up, 1 it exited, 2 it did not answer.
launch() {
    write_cupsd_conf "$1"
    setsid "$cupsd" -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" \
        </dev/null >"$dir/log/cupsd.out" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 150); do
        kill -0 "$(cat "$dir/pid")" 2>/dev/null || { rm -f "$dir/pid"; return 1; }
        lpstat -h "127.0.0.1:$1" -r 2>/dev/null | grep -q "is running" && return 0
        sleep 0.1
    done
    stop
    return 2
}

started=1
for attempt in 1 2 3; do
    port=$(free_port)
    server="127.0.0.1:$port"
    rc=0
    launch "$port" || rc=$?
    if [ "$rc" -eq 0 ]; then
        started=0
        break
    fi
    tail -20 "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
    [ "$rc" -eq 2 ] && die "cupsd did not answer on $server within 15 seconds"
    echo "cupsd.sh: cupsd exited at start (attempt $attempt)" >&2
done
[ "$started" -eq 0 ] || die "cupsd could not be started"

add() {
    local name=$1 ppd=$2
    touch "$dir/out/$name.pdf"
    timeout 30 lpadmin -h "$server" -p "$name" -E -v "file://$dir/out/$name.pdf" -P "$here/$ppd" ||
        { stop; die "lpadmin could not add $name"; }
}
add palvesto-a4 a4only.ppd
add palvesto-a3letter a3letter.ppd
timeout 30 lpadmin -h "$server" -d palvesto-a4 || { stop; die "lpadmin could not set the default"; }
echo "$server" >"$dir/server"
echo "cupsd.sh: scheduler on $server, queues palvesto-a4 and palvesto-a3letter"
