#!/bin/sh
# Runs the GUI tests given (a gtest filter) under a window manager of their
# own, on a display of their own: openbox decorates, places and resizes the
# windows as a desktop does. Usage: with_window_manager.sh GUI_TESTS FILTER
set -eu
gui_tests=$1 filter=$2
ready=$(mktemp -u)
openbox --startup "touch $ready" &
manager=$!
trap 'kill $manager 2>/dev/null || true; rm -f "$ready"' EXIT
# The tests begin once the manager manages.
for _ in $(seq 1 100); do
    [ -e "$ready" ] && break
    sleep 0.1
done
[ -e "$ready" ] || { echo "openbox did not start" >&2; exit 1; }
"$gui_tests" --gtest_filter="$filter"
