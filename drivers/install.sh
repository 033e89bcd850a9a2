#!/usr/bin/env bash
# Installs the PDF printer QuilloraPDF: the CUPS backend "quillorapdf" and a raw
# queue named QuilloraPDF that sends every job to it. Run as root.
#
#   drivers/install.sh [--start-scheduler] [--no-queue] BACKEND-EXECUTABLE
#   drivers/install.sh [--start-scheduler] --queue-only
#   drivers/install.sh --remove-queue
#
# The backend is installed root-owned with mode 0700 into the scheduler's
# backend folder (QUILLORA_CUPS_BACKEND_DIR, default /usr/lib/cups/backend):
# that is what makes the scheduler run it as root, so that it can become the
# user who printed each job. The queue is added on the scheduler that the CUPS
# clients reach (CUPS_SERVER when set, else the local one), not shared with
# other hosts; a failed job is aborted rather than stopping the queue, and where the scheduler has the
# policy "authenticated" the queue uses it (peer credentials on the local
# socket: nobody can send a job in another user's name).
#   --start-scheduler  start the system's cupsd when it is not running
#   --no-queue         install the backend only
#   --queue-only       add the queue only (the backend is in place already, as
#                      the package quillora-pdf-printer installs it)
#   --remove-queue     remove the queue, when the scheduler has it
# The package's maintainer scripts call this script for the queue, so the
# queue's settings live here only.
set -euo pipefail

start_scheduler=0
add_queue=1
install_backend=1
remove_queue=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --start-scheduler) start_scheduler=1; shift ;;
    --no-queue) add_queue=0; shift ;;
    --queue-only) install_backend=0; shift ;;
    --remove-queue) remove_queue=1; install_backend=0; add_queue=0; shift ;;
    --) shift; break ;;
    -*) echo "install.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [[ $# -ne $install_backend ]]; then  # the backend's path, or nothing
  echo "usage: install.sh [--start-scheduler] [--no-queue] BACKEND-EXECUTABLE" >&2
  echo "       install.sh [--start-scheduler] --queue-only" >&2
  echo "       install.sh --remove-queue" >&2
  exit 2
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "install.sh: must run as root (the backend is installed root-owned)" >&2
  exit 1
fi

if ((install_backend)); then
  backend=$1
  if [[ ! -f "$backend" || ! -x "$backend" ]]; then
    echo "install.sh: $backend is not an executable file" >&2
    exit 1
  fi
  backend_dir=${QUILLORA_CUPS_BACKEND_DIR:-/usr/lib/cups/backend}
  install -d -o root -g root -m 0755 "$backend_dir"
  install -o root -g root -m 0700 "$backend" "$backend_dir/quillorapdf.new"
  mv -f "$backend_dir/quillorapdf.new" "$backend_dir/quillorapdf"
fi

scheduler_running() {
  # lpstat's exit code does not tell; its text does.
  [[ "$(lpstat -r 2>&1)" == "scheduler is running" ]]
}

if ((start_scheduler)) && ! scheduler_running; then
  if [[ -n "${CUPS_SERVER:-}" ]]; then
    echo "install.sh: CUPS_SERVER=$CUPS_SERVER is set; not starting the system scheduler" >&2
    exit 1
  fi
  /usr/sbin/cupsd  # forks into the background by itself
  for _ in $(seq 1 100); do
    scheduler_running && break
    sleep 0.1
  done
fi

if ((add_queue)); then
  if ! scheduler_running; then
    echo "install.sh: the CUPS scheduler is not running; start it or pass --start-scheduler" >&2
    exit 1
  fi
  # lpadmin warns that raw queues are deprecated; they still work and are what
  # a PDF-writing backend needs (the job's PDF reaches it untouched).
  # Not shared: the printer writes files on this machine for its own users,
  # and has nothing to offer other hosts.
  lpadmin -p QuilloraPDF -E -v quillorapdf:/ -m raw \
    -D "Writes PDF files" -o printer-error-policy=abort-job -o printer-is-shared=false 2>&1 \
    | grep -v -i "deprecated" >&2 || true
  # Jobs only from clients the scheduler has authenticated: over the local
  # socket that means the socket's peer credentials, so a client cannot send
  # a job under another user's name. The scheduler's policy "authenticated"
  # (part of the usual cupsd.conf) asks for it; a scheduler without that
  # policy keeps its default one, and the backend's token check remains.
  if lpadmin -p QuilloraPDF -o printer-op-policy=authenticated 2>/dev/null; then
    echo "install.sh: QuilloraPDF takes jobs from authenticated clients only (policy \"authenticated\")"
  else
    echo "install.sh: the scheduler has no policy \"authenticated\"; QuilloraPDF believes the user name a client claims (see drivers/README.md)" >&2
  fi
  lpstat -v QuilloraPDF >/dev/null
fi

if ((remove_queue)); then
  if ! scheduler_running; then
    echo "install.sh: the CUPS scheduler is not running; the queue QuilloraPDF was not removed" >&2
    exit 1
  fi
  if lpstat -v QuilloraPDF >/dev/null 2>&1; then
    lpadmin -x QuilloraPDF
  fi
fi
