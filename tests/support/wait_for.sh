# Sourced by the shell tests: wait_for LIMIT COMMAND... runs COMMAND until it succeeds, for at most
# LIMIT seconds; returns 1 when it never did.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}
