#!/usr/bin/env bash
# run.sh CXX BASE_DIRS CORE_DIRS PLATFORM_DIRS QT_DIRS (each a :-separated list of include folders)
# Every include of a higher layer must fail for the want of the file, and an include of the
# layer's own must compile, so that a failure is the layers' and not the probe's.
set -uo pipefail
cxx=$1
IFS=: read -r -a base <<<"$2"
IFS=: read -r -a core <<<"$3"
IFS=: read -r -a platform <<<"$4"
IFS=: read -r -a qt <<<"$5"
probe=$(mktemp -d "${TMPDIR:-/tmp}/hg-layers.XXXXXX")
trap 'rm -rf "$probe"' EXIT

flags() {
  local d
  for d in "$@"; do printf -- '-I%s\n' "$d"; done
}

fails=0
# try LAYER HEADER want(ok|missing)
try() {
  local layer=$1 header=$2 want=$3 dirs out
  case $layer in
    base) dirs=("${base[@]}") ;;
    core) dirs=("${core[@]}") ;;
    *) dirs=("${platform[@]}") ;;
  esac
  printf '#include "%s"\n' "$header" >"$probe/probe.cpp"
  mapfile -t args < <(flags "${dirs[@]}"; for d in "${qt[@]}"; do printf -- '-isystem%s\n' "$d"; done)
  out=$("$cxx" -std=c++20 -fsyntax-only -fPIC "${args[@]}" "$probe/probe.cpp" 2>&1)
  local rc=$?
  if [[ $want == ok && $rc -ne 0 ]]; then
    echo "FAIL: $layer can't include its own $header:"; echo "$out" | head -5; fails=1
  elif [[ $want == missing ]]; then
    if [[ $rc -eq 0 ]]; then
      echo "FAIL: $layer includes $header, a layer above it"; fails=1
    elif ! grep -q "$header: No such file or directory" <<<"$out"; then
      echo "FAIL: $layer including $header failed for another reason:"; echo "$out" | head -5
      fails=1
    else
      echo "ok: $layer can't include $header"
    fi
  else
    echo "ok: $layer includes $header"
  fi
}

try base base/FileReplace.h ok
try base base/OffThread.h ok
try base core/Core.h missing
try base platform/linux/FeederLock.h missing
try base metrics/MetricsFile.h missing
try base window/DevReader.h missing
try base app/ServiceGate.h missing
try base service/Daemon.h missing
try core base/Result.h ok
try core core/Core.h ok
try core window/DevReader.h missing
try core app/ServiceGate.h missing
try core service/Daemon.h missing
try core platform/linux/FeederLock.h missing
try core metrics/MetricsFile.h missing
try platform platform/linux/FeederLock.h ok
try platform window/DevReader.h missing
try platform app/ServiceGate.h missing
try platform service/Daemon.h missing
exit $fails
