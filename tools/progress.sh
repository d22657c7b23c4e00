# Sourced by the build scripts (tools/windows-qt, ./run):
#   with_progress [--elapsed] WHAT LOG CMD [ARG...]
# runs CMD (a program or a shell function) with its output going to LOG and
# meanwhile says how far it has got: about every ten seconds
# (QVG_PROGRESS_SECONDS), the steps done of all as a percentage with the time
# so far, from the last "[N/M]" line that ninja wrote into LOG; before the
# first one, that CMD is preparing (configuring). The log is read on from
# where the last report left it, so a step count stays shown while CMD
# writes other lines after its build (an install's thousands of lines).
# With --elapsed only the time so far is shown, for a CMD whose "[N/M]"
# lines don't count its work (cpack's install step before it packs). On a
# terminal that is one line redrawn in place, which stays when CMD ends;
# otherwise a plain line each time. Lines begin with PROGRESS_NAME ("build"
# unless set). The status is CMD's.
#
#   windows-qt: Qt build: 41% (487 of 1186 steps), 3 min 12 s

# The last "[N/M]" of LOG's bytes after _progress_read, into _progress_steps.
_progress_scan() {
  local log=$1 size found
  size=$(stat -c %s "$log" 2>/dev/null || echo 0)
  [ "$size" -gt "$_progress_read" ] || return 0
  found=$(tail -c +"$((_progress_read + 1))" "$log" 2>/dev/null | head -c "$((size - _progress_read))" |
    grep -ao '^\[[0-9]*/[0-9]*\]' | tail -n 1 || true)
  [ -z "$found" ] || _progress_steps=$found
  _progress_read=$size
}

_progress_line() {
  local what=$1 started=$2 took
  took=$((SECONDS - started))
  if [ -n "$_progress_elapsed" ]; then
    printf '%s: %s: %d min %02d s' "${PROGRESS_NAME:-build}" "$what" $((took / 60)) $((took % 60))
    return
  fi
  if [ -z "$_progress_steps" ]; then
    printf '%s: %s: preparing, %d min %02d s' "${PROGRESS_NAME:-build}" "$what" $((took / 60)) $((took % 60))
    return
  fi
  local last=${_progress_steps#[}
  last=${last%]}
  local done=${last%/*} all=${last#*/}
  [ "$all" -gt 0 ] || all=1
  printf '%s: %s: %d%% (%d of %d steps), %d min %02d s' "${PROGRESS_NAME:-build}" "$what" \
    $((done * 100 / all)) "$done" "$all" $((took / 60)) $((took % 60))
}

_progress_show() {
  _progress_scan "$2"
  if [ -t 1 ]; then
    printf '\r\033[K%s' "$(_progress_line "$1" "$3")"
  else
    printf '%s\n' "$(_progress_line "$1" "$3")"
  fi
}

with_progress() {
  _progress_elapsed=
  if [ "$1" = --elapsed ]; then
    _progress_elapsed=1
    shift
  fi
  local what=$1 log=$2
  shift 2
  local every=${QVG_PROGRESS_SECONDS:-10} started=$SECONDS pid shown= status=0 tick
  _progress_read=0
  _progress_steps=
  "$@" >"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    # Short sleeps, so that the end is seen at once, not up to ten seconds late.
    for ((tick = 0; tick < every * 10; tick++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null || break
    _progress_show "$what" "$log" "$started"
    shown=1
  done
  wait "$pid" || status=$?
  # The line drawn in place is finished, so that the next one starts anew.
  if [ -n "$shown" ] && [ -t 1 ]; then
    _progress_show "$what" "$log" "$started"
    printf '\n'
  fi
  return "$status"
}
