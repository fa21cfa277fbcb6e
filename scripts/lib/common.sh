# Shared by the scripts: package installation, the build, and private
# MariaDB servers. Sourced, not run.

TOLMARIN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# ensure_packages PKG... : installs what is missing when root; otherwise
# prints the exact apt-get line and exits 1.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# libxxhash-dev: the digest of each block; libzstd-dev: compressed scripts; qt6-translations-l10n: Qt's own texts in Russian; dpkg-dev and file: the
# package's dependencies read from its libraries.
BASE_PACKAGES=(cmake g++ make pkg-config tzdata libmariadb-dev libxxhash-dev libzstd-dev mariadb-server mariadb-client libgtest-dev qt6-base-dev
    qt6-translations-l10n dpkg-dev file)

# build_project BUILD_DIR [cmake args...]
build_project() {
    local dir=$1; shift
    cmake -S "$TOLMARIN_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)"
}

# The server lives in /usr/sbin, which an ordinary user's PATH lacks.
MARIADBD=$(command -v mariadbd || echo /usr/sbin/mariadbd)

# port_in_use PORT: something accepts TCP connections on 127.0.0.1:PORT.
port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# free_port: a port on 127.0.0.1 that nothing listens on, between the
# privileged ports and the kernel's ephemeral range (32768 and up), so that
# no outgoing connection is handed it meanwhile.
free_port() {
    local port
    while :; do
        port=$((10000 + RANDOM % 22768))
        port_in_use "$port" || { echo "$port"; return; }
    done
}

# start_mariadb DATADIR PORT [extra mariadbd options...]
# Initialises DATADIR when it is new (root may log in with an empty
# password), then starts a server bound to 127.0.0.1:PORT with its socket
# and pid file inside DATADIR, and waits until it answers on that socket,
# so that no other server on the port can pass for it. The pid of the
# server started is in MARIADB_PID and in DATADIR/started.pid at once, for
# stop_mariadb. Fails when the server exits (the port was taken).
start_mariadb() {
    local datadir=$1 port=$2; shift 2
    local userarg=()
    [ "$(id -u)" -eq 0 ] && userarg=(--user="$(id -un)")
    if [ ! -d "$datadir/mysql" ]; then
        mkdir -p "$datadir"
        mariadb-install-db --no-defaults --datadir="$datadir" "${userarg[@]}" \
            --auth-root-authentication-method=normal --skip-test-db \
            >"$datadir/install.log" 2>&1 || { cat "$datadir/install.log" >&2; return 1; }
    fi
    # Its temporary files in a folder of its own (beside the data directory,
    # where it would count as a database), out of reach of whatever cleans
    # /tmp.
    local tmpdir="${datadir%/}.tmp"
    mkdir -p "$tmpdir"
    # A session of its own, so that it outlives the script that started it.
    # setsid execs the server itself here (a background job is no process
    # group leader), so $! is the server's pid. A zone with daylight saving,
    # away from UTC, so that nothing can take the server's zone for UTC
    # unnoticed.
    TZ=Europe/Berlin setsid "$MARIADBD" --no-defaults --datadir="$datadir" "${userarg[@]}" \
        --bind-address=127.0.0.1 --port="$port" --socket="$datadir/mysqld.sock" \
        --pid-file="$datadir/mysqld.pid" --log-error="$datadir/error.log" --tmpdir="$tmpdir" \
        --skip-name-resolve --innodb-flush-log-at-trx-commit=2 "$@" &
    MARIADB_PID=$!
    echo "$MARIADB_PID" >"$datadir/started.pid"
    local i
    for i in $(seq 1 300); do
        if mariadb_ping "$datadir"; then
            return 0
        fi
        kill -0 "$MARIADB_PID" 2>/dev/null || break
        sleep 0.1
    done
    echo "MariaDB did not start on port $port; its log:" >&2
    [ -f "$datadir/error.log" ] && tail -n 20 "$datadir/error.log" >&2
    stop_mariadb "$datadir"
    return 1
}

# mariadb_ping DATADIR: the server of DATADIR answers on its own socket.
mariadb_ping() {
    [ -S "$1/mysqld.sock" ] &&
        mariadb-admin --no-defaults --protocol=socket --socket="$1/mysqld.sock" -uroot ping >/dev/null 2>&1
}

# start_mariadb_on_free_port DATADIR [extra mariadbd options...]
# start_mariadb on a free port, trying another one when a port is taken
# before the server binds it. Sets MARIADB_PORT.
start_mariadb_on_free_port() {
    local datadir=$1 attempt; shift
    for attempt in 1 2 3 4 5; do
        MARIADB_PORT=$(free_port)
        start_mariadb "$datadir" "$MARIADB_PORT" "$@" 2>"$datadir.start.log" && { rm -f "$datadir.start.log"; return 0; }
    done
    cat "$datadir.start.log" >&2
    rm -f "$datadir.start.log"
    return 1
}

# mariadb_started_pid DATADIR: the pid start_mariadb recorded, when that
# process is still the server of DATADIR (not a later process that got the
# same pid).
mariadb_started_pid() {
    local pid
    pid=$(cat "$1/started.pid" 2>/dev/null) || return 1
    [ -n "$pid" ] && tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | grep -qxF -- "--datadir=$1" || return 1
    echo "$pid"
}

# stop_mariadb DATADIR: stops the server that start_mariadb started there.
stop_mariadb() {
    local pid i
    pid=$(mariadb_started_pid "$1") || return 0
    kill "$pid" 2>/dev/null || return 0
    for i in $(seq 1 300); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
}
