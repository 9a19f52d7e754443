#!/usr/bin/env bash
# Drives the emulated logind of a "#! logind" scenario (on $DBUS_SYSTEM_BUS_ADDRESS).
#   logind.sh wait-inhibitor        until the program holds its shutdown delay inhibitor
#   logind.sh prepare-for-shutdown  logind announces the shutdown: PrepareForShutdown(true)
set -u
call() {
  gdbus call --system -d org.freedesktop.login1 -o /org/freedesktop/login1 -m "$@"
}
case $1 in
  wait-inhibitor)
    # Its Inhibit call comes after its subscription to PrepareForShutdown, on the same
    # connection: once the lock is held, the announcement can't be missed.
    for _ in $(seq 600); do
      if call org.freedesktop.login1.Manager.ListInhibitors 2>/dev/null |
        grep -Fq "('shutdown', 'HangGuard', "; then
        held=$(call org.freedesktop.login1.Manager.ListInhibitors)
        if grep -Fq "'delay'" <<<"$held"; then
          exit 0
        fi
        echo "the program's inhibitor is not a delay one: $held" >&2
        exit 1
      fi
      sleep 0.05
    done
    echo "no shutdown inhibitor of the program's after 30 s:" >&2
    call org.freedesktop.login1.Manager.ListInhibitors >&2
    exit 1
    ;;
  prepare-for-shutdown)
    call org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.login1.Manager \
      PrepareForShutdown b '[<true>]' >/dev/null
    ;;
  *)
    echo "logind.sh: unknown command $1" >&2
    exit 2
    ;;
esac
