# Sourced by the Wine scenario scripts.
#
# On a loaded machine Wine now and then cannot start a program: it ends with a non-zero
# status and prints nothing. A probe that fails on its own prints what it saw, or fails the
# same way each time, so a run that ended non-zero with an empty output is run again, at
# most twice, and said on standard error; a real fault still shows.

# Runs COMMAND..., prints its standard output (its standard error, mostly Wine's chatter, is
# dropped) and ends with its status.
run_retried() {
    local output status attempt
    for attempt in 1 2 3; do
        output=$("$@" 2>/dev/null)
        status=$?
        [ "$status" -ne 0 ] && [ -z "$output" ] && [ "$attempt" -lt 3 ] || break
        echo "note: '$*' ended with $status and printed nothing; run again" >&2
    done
    [ -n "$output" ] && printf '%s\n' "$output"
    return "$status"
}
