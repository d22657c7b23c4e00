# Sourced by the build scripts (tools/windows-qt):
#   with_progress WHAT LOG CMD [ARG...]
# runs CMD (a program or a shell function) with its output going to LOG and
# meanwhile says how far it has got: about every ten seconds
# (QVG_PROGRESS_SECONDS), the steps done of all as a percentage with the time
# so far, read from the last "[N/M]" line that ninja wrote into LOG; before
# the first one, that CMD is preparing (configuring). On a terminal that is
# one line redrawn in place, which stays when CMD ends; otherwise a plain
# line each time. Lines begin with PROGRESS_NAME ("build" unless set). The
# status is CMD's.
#
#   windows-qt: Qt build: 41% (487 of 1186 steps), 3 min 12 s

_progress_line() {
  local what=$1 log=$2 started=$3 last took
  took=$((SECONDS - started))
  last=$(tail -c 65536 "$log" 2>/dev/null | grep -ao '^\[[0-9]*/[0-9]*\]' | tail -n 1 || true)
  if [ -z "$last" ]; then
    printf '%s: %s: preparing, %d min %02d s' "${PROGRESS_NAME:-build}" "$what" $((took / 60)) $((took % 60))
    return
  fi
  last=${last#[}
  last=${last%]}
  local done=${last%/*} all=${last#*/}
  [ "$all" -gt 0 ] || all=1
  printf '%s: %s: %d%% (%d of %d steps), %d min %02d s' "${PROGRESS_NAME:-build}" "$what" \
    $((done * 100 / all)) "$done" "$all" $((took / 60)) $((took % 60))
}

with_progress() {
  local what=$1 log=$2
  shift 2
  local every=${QVG_PROGRESS_SECONDS:-10} started=$SECONDS pid shown= status=0 tick
  "$@" >"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    # Short sleeps, so that the end is seen at once, not up to ten seconds late.
    for ((tick = 0; tick < every * 10; tick++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null || break
    if [ -t 1 ]; then
      printf '\r\033[K%s' "$(_progress_line "$what" "$log" "$started")"
    else
      printf '%s\n' "$(_progress_line "$what" "$log" "$started")"
    fi
    shown=1
  done
  wait "$pid" || status=$?
  # The line drawn in place is finished, so that the next one starts anew.
  if [ -n "$shown" ] && [ -t 1 ]; then
    printf '\r\033[K%s\n' "$(_progress_line "$what" "$log" "$started")"
  fi
  return "$status"
}
