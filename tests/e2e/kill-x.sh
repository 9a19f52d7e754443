#!/usr/bin/env bash
# Ends the X server of this run's display (xvfb-run's Xvfb) with the given signal.
#   kill-x.sh TERM|KILL
set -eu
number=${DISPLAY#:}
number=${number%%.*}
pid=$(tr -d ' \n' <"/tmp/.X$number-lock")
kill -s "$1" "$pid"
