# Sourced by tests that hand a folder to another user (nobody): any_user_tmp prints where such a
# folder can be made. $TMPDIR (the build's test-tmp) unless one of its parents is private, as in
# a clone under a home folder of mode 0700; then /tmp.
any_user_tmp() {
  local at
  at=$(realpath "${TMPDIR:-/tmp}" 2>/dev/null) || { echo /tmp; return; }
  while :; do
    if [ "$(( $(stat -c '0%a' "$at") & 1 ))" -eq 0 ]; then
      echo /tmp
      return
    fi
    [ "$at" = / ] && break
    at=$(dirname "$at")
  done
  realpath "${TMPDIR:-/tmp}"
}
