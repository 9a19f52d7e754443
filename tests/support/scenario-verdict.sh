# shellcheck shell=bash
# The end of a scenario's run, the same for every runner: the simulator's exit status, then the
# scenario's "#! after" checks, each run in the program's settings folder.
#   scenario_verdict RC FOLDER ARTIFACTS [CHECK...]   prints the verdict; returns 1 on a failure
scenario_verdict() {
  local rc=$1 folder=$2 artifacts=$3 check
  shift 3
  if [ "$rc" -ne 0 ]; then
    echo "FAIL: hangguard-sim ended with $rc; the reports are in $artifacts/reports.log"
    return 1
  fi
  for check in "$@"; do
    if ! (cd "$folder" && bash -c "$check"); then
      echo "FAIL: after the scenario: $check"
      return 1
    fi
  done
  echo "passed; artifacts in $artifacts"
}
