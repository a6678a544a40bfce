#!/usr/bin/python3
"""Presses a push button of a running application through the accessibility bus.

Usage: press_button.py PID NAME [NAME...]
Presses the first showing push button of the application run by PID whose name is one
of the NAMEs, in that order of preference. Exits 0 when one was pressed, else 1.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def buttons(node):
    if node is None:
        return
    if (node.get_role() == Atspi.Role.PUSH_BUTTON
            and node.get_state_set().contains(Atspi.StateType.SHOWING)):
        yield node
    for index in range(node.get_child_count()):
        yield from buttons(node.get_child_at_index(index))


def main():
    pid = int(sys.argv[1])
    names = sys.argv[2:]
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app.get_process_id() != pid:
            continue
        found = {button.get_name(): button for button in buttons(app)}
        for name in names:
            if name in found:
                found[name].do_action(0)
                return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
