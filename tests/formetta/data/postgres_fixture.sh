#!/usr/bin/env bash
# A private PostgreSQL server for the SQL-mode tests.
#
#   postgres_fixture.sh start STATEFILE   initdb in a new private folder, start the
#                                         server, create schema dbo with the
#                                         chart-row table INFO and rows
#   postgres_fixture.sh stop STATEFILE    stop that server, remove the folder
#
# STATEFILE holds three lines: the private folder, the port, the ODBC connection string.
#
# Nobody else can reach the server: it opens no TCP port (listen_addresses is
# empty), its only socket lies in a folder from mktemp -d that only the
# server's user may enter, and it admits local connections by peer
# credentials only, mapping just the user who ran the fixture (and the
# server's own user) to the database user "postgres". As root the server runs
# as the unprivileged user "postgres".
set -euo pipefail

bin=/usr/lib/postgresql/15/bin
cmd="${1:-}"
state="${2:-}"
[[ -n "$cmd" && -n "$state" ]] || { echo "usage: $0 start|stop STATEFILE" >&2; exit 2; }
# The server's user may not be allowed into the caller's folder.
state="$(realpath -m "$state")"
cd /

if [[ $(id -u) -eq 0 ]]; then
  server_user=postgres
else
  server_user=$(id -un)
fi

as_server_user() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# The folder named by the state file, when it is one this fixture made: a
# real folder (not a link) named like ours and owned by the server's user.
fixture_folder() {
  local dir
  dir="$(sed -n 1p "$state")"
  [[ "$dir" =~ ^/tmp/formetta-pg\.[A-Za-z0-9]{6,}$ ]] || return 1
  [[ -d "$dir" && ! -L "$dir" ]] || return 1
  [[ "$(stat -c %U "$dir")" == "$server_user" ]] || return 1
  printf '%s\n' "$dir"
}

stop_server() {
  [[ -s "$state" ]] || return 0
  local dir
  if dir="$(fixture_folder)"; then
    if [[ -f "$dir/pgdata/postmaster.pid" ]]; then
      # pg_ctl runs as the server's user, so it can signal nothing but that
      # user's processes; fast: end whatever session a failed test left open.
      as_server_user "$bin/pg_ctl" -D "$dir/pgdata" -m fast -w -t 30 stop >/dev/null 2>&1 ||
        as_server_user "$bin/pg_ctl" -D "$dir/pgdata" -m immediate -w -t 30 stop >/dev/null 2>&1 ||
        true
    fi
    rm -rf --one-file-system "$dir"
  fi
  rm -f "$state"
}

case "$cmd" in
stop)
  stop_server
  ;;
start)
  stop_server   # a server left over from an interrupted run
  [[ -x "$bin/initdb" ]] || { echo "$0: PostgreSQL 15 is not installed" >&2; exit 1; }
  dir="$(mktemp -d /tmp/formetta-pg.XXXXXX)"   # mode 0700
  [[ $(id -u) -eq 0 ]] && chown postgres: "$dir"
  # The state file first, so that stop finds the folder whatever fails next.
  printf '%s\n' "$dir" > "$state"
  trap 'stop_server' ERR INT TERM
  # The socket's name only: no TCP port is opened, and the folder is ours alone.
  port=5432
  as_server_user "$bin/initdb" -D "$dir/pgdata" -U postgres --auth=reject -E UTF8 \
    --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; stop_server; exit 1; }
  as_server_user sh -c 'cat > "$1/pg_hba.conf"' sh "$dir/pgdata" <<'HBA'
# TYPE  DATABASE  USER  METHOD
local   all       all   peer map=fixture
HBA
  as_server_user sh -c 'cat > "$1/pg_ident.conf"' sh "$dir/pgdata" <<IDENT
# MAP    SYSTEM-USER     DATABASE-USER
fixture  $(id -un)  postgres
fixture  $server_user  postgres
IDENT
  as_server_user "$bin/pg_ctl" -D "$dir/pgdata" -l "$dir/server.log" -w -t 60 \
    -o "-p $port -k $dir -c listen_addresses='' -c unix_socket_permissions=0700 -c fsync=off" \
    start >/dev/null || { cat "$dir/server.log" >&2; stop_server; exit 1; }
  conn="Driver={PostgreSQL Unicode};Server=$dir;Port=$port;Database=postgres;Uid=postgres;"
  printf '%s\n%s\n%s\n' "$dir" "$port" "$conn" > "$state"
  as_server_user "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" \
    -U postgres -d postgres >/dev/null <<'SQL'
CREATE SCHEMA dbo;
CREATE TABLE dbo."INFO" (
  "PAT_NUMB" integer,
  "Tab"      integer,
  "Date"     timestamp,
  "Item22"   text,
  "Item23"   varchar(40),
  "Item24"   varchar(40),
  "Item25"   varchar(40),
  "Item26"   varchar(40),
  "Item27"   varchar(40)
);
INSERT INTO dbo."INFO" VALUES
  (1001, 2, '2024-01-10 09:00', '09:00', '09:30', '10:00', NULL, NULL, NULL),
  (1001, 2, '2024-06-02 14:15', '14:15', '14:45', NULL, '15:30', '16:00', '16:30'),
  (1001, 3, '2024-07-01 08:00', 'x', 'x', 'x', 'x', 'x', 'x'),
  (1002, 2, '2024-03-12 11:00', '11:00', '11:20', NULL, '11:40', NULL, NULL);
INSERT INTO dbo."INFO" ("PAT_NUMB", "Tab", "Date", "Item22", "Item23") VALUES
  (3000, 2, '2024-02-02 10:00', repeat('0123456789', 1000), 'Amélie Côté');
INSERT INTO dbo."INFO" ("PAT_NUMB", "Tab", "Date", "Item22")
  SELECT 2000, 2, timestamp '2020-01-01' + n * interval '1 day', 'row' || n
  FROM generate_series(1, 150) AS n;
SQL
  trap - ERR INT TERM
  ;;
*)
  echo "usage: $0 start|stop STATEFILE" >&2
  exit 2
  ;;
esac
