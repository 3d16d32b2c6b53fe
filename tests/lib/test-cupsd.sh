#!/usr/bin/env bash
# A spooler of the tests' own: cupsd with its own folders and socket, never the
# system's. Its raw queues print to the "capture" backend, which writes each
# job's bytes unchanged to DIR/out/<job>.job and its title to <job>.title.
#   test-cupsd.sh start DIR [QUEUE=MEDIA ...]   (prints nothing; CUPS_SERVER=DIR/sock)
#   test-cupsd.sh stop DIR
set -euo pipefail
verb="$1"; dir="$2"; shift 2
if [ "$verb" = stop ]; then
  if [ -f "$dir/cupsd.pid" ]; then
    pid="$(cat "$dir/cupsd.pid")"
    kill "$pid" 2>/dev/null || true
    # Gone before the caller removes its folders: it writes its state as it ends.
    for _ in $(seq 1 400); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  fi
  exit 0
fi
mkdir -p "$dir"/{etc,spool,cache,state,log,bin/backend,out}
chmod 755 "$dir" "$dir/bin" "$dir/bin/backend"
chmod 777 "$dir/out"
for x in daemon notifier; do ln -sfn "/usr/lib/cups/$x" "$dir/bin/$x"; done
cat > "$dir/bin/backend/capture" <<'SH'
#!/bin/sh
# Called by cupsd with: job user title copies options [file]
[ $# -eq 0 ] && { echo 'direct capture "Unknown" "Capture"'; exit 0; }
out=${DEVICE_URI#capture:}
if [ -n "$6" ]; then cat "$6" > "$out/$1.part"; else cat > "$out/$1.part"; fi
printf '%s' "$3" > "$out/$1.title"
mv "$out/$1.part" "$out/$1.job"
SH
# Owned by root and closed to others, so cupsd runs it as root.
chmod 700 "$dir/bin/backend/capture"
cat > "$dir/etc/cupsd.conf" <<CONF
Listen $dir/sock
LogLevel warn
WebInterface No
Browsing No
DefaultAuthType None
<Location />
Order allow,deny
Allow all
</Location>
<Location /admin>
Order allow,deny
Allow all
</Location>
CONF
cat > "$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
ServerBin $dir/bin
DataDir /usr/share/cups
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
SystemGroup root
Sandboxing relaxed
CONF
# In the foreground of a child of ours, so its id is known and it dies with its own kill.
/usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" </dev/null >/dev/null 2>&1 &
echo $! > "$dir/cupsd.pid"
export CUPS_SERVER="$dir/sock"
# Wait until the scheduler answers (a condition, not a time).
running() { lpstat -r 2>/dev/null | grep -q "is running"; }
for _ in $(seq 1 400); do running && break; sleep 0.05; done
running || { cat "$dir/log/error_log" >&2; exit 1; }
for q in "$@"; do
  name=${q%%=*}; media=${q#*=}
  opts=(); [ -n "$media" ] && [ "$media" != "$q" ] && opts=(-o "media-default=$media")
  lpadmin -p "$name" -E -v "capture:$dir/out" -m raw "${opts[@]}" 2>/dev/null
done
