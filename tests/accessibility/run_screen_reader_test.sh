#!/bin/sh
# Runs the screen reader's test in a D-Bus session of its own: the session
# bus starts the accessibility bus and its registry when they are first asked for.
# Usage: run_screen_reader_test.sh SORVANE_EXE FIXTURES_DIR
exec dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/screen_reader_test.py" "$@"
