#!/usr/bin/env bash
# A private PostgreSQL server for the SQL-mode tests.
#
#   postgres_fixture.sh start STATEFILE   initdb in a new temporary folder, start the
#                                         server on a free loopback port, create schema
#                                         dbo with the chart-row table INFO and rows
#   postgres_fixture.sh stop STATEFILE    stop that server by its process id, remove
#                                         the folder
#
# STATEFILE holds three lines: the data folder, the port, the ODBC connection string.
# As root the server runs as the unprivileged user "postgres".
set -euo pipefail

bin=/usr/lib/postgresql/15/bin
cmd="${1:-}"
state="${2:-}"
[[ -n "$cmd" && -n "$state" ]] || { echo "usage: $0 start|stop STATEFILE" >&2; exit 2; }
# The server's user may not be allowed into the caller's folder.
state="$(realpath -m "$state")"
cd /

as_server_user() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop_server() {
  [[ -s "$state" ]] || return 0
  local dir pid
  dir="$(sed -n 1p "$state")"
  if [[ -f "$dir/pgdata/postmaster.pid" ]]; then
    pid="$(head -n 1 "$dir/pgdata/postmaster.pid")"
    if [[ "$pid" =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid"   # smart shutdown is enough: the tests have disconnected
      for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -0 "$pid" 2>/dev/null && kill -QUIT "$pid"
    fi
  fi
  [[ "$dir" == /tmp/formetta-pg.* ]] && rm -rf "$dir"
  rm -f "$state"
}

free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

case "$cmd" in
stop)
  stop_server
  ;;
start)
  stop_server   # a server left over from an interrupted run
  [[ -x "$bin/initdb" ]] || { echo "$0: PostgreSQL 15 is not installed" >&2; exit 1; }
  dir="$(mktemp -d /tmp/formetta-pg.XXXXXX)"
  chmod 755 "$dir"
  [[ $(id -u) -eq 0 ]] && chown postgres: "$dir"
  port="$(free_port)"
  as_server_user "$bin/initdb" -D "$dir/pgdata" -U postgres --auth=trust -E UTF8 \
    --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  as_server_user "$bin/pg_ctl" -D "$dir/pgdata" -l "$dir/server.log" -w -t 60 \
    -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }
  conn="Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=$port;Database=postgres;Uid=postgres;"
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
  ;;
*)
  echo "usage: $0 start|stop STATEFILE" >&2
  exit 2
  ;;
esac
