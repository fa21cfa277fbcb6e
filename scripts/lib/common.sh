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

BASE_PACKAGES=(cmake g++ make libmariadb-dev mariadb-server mariadb-client libgtest-dev qt6-base-dev)

# build_project BUILD_DIR [cmake args...]
build_project() {
    local dir=$1; shift
    cmake -S "$TOLMARIN_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)"
}

# port_in_use PORT: something accepts TCP connections on 127.0.0.1:PORT.
port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# start_mariadb DATADIR PORT [extra mariadbd options...]
# Initialises DATADIR when it is new (root may log in with an empty
# password), then starts a server bound to 127.0.0.1:PORT with its socket
# and pid file inside DATADIR, and waits until it answers.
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
    # A session of its own, so that it outlives the script that started it.
    setsid mariadbd --no-defaults --datadir="$datadir" "${userarg[@]}" \
        --bind-address=127.0.0.1 --port="$port" --socket="$datadir/mysqld.sock" \
        --pid-file="$datadir/mysqld.pid" --log-error="$datadir/error.log" \
        --skip-name-resolve --innodb-flush-log-at-trx-commit=2 "$@" &
    local pid=$! i
    for i in $(seq 1 300); do
        if mariadb-admin --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -uroot ping >/dev/null 2>&1; then
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "MariaDB did not start; its log:" >&2
    cat "$datadir/error.log" >&2
    return 1
}

# stop_mariadb DATADIR: stops the server whose pid file is in DATADIR.
stop_mariadb() {
    local pidfile="$1/mysqld.pid" pid i
    [ -f "$pidfile" ] || return 0
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || return 0
    for i in $(seq 1 300); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
}

# free_port: a port on 127.0.0.1 that nothing listens on.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 30000))
        port_in_use "$port" || { echo "$port"; return; }
    done
}
