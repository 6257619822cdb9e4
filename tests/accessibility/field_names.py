#!/usr/bin/python3
# The text fields of Horavist as a screen reader finds them over AT-SPI: each
# must carry a name. Prints role and name of every field; the exit status is
# 0 when the names are exactly the expected ones, 1 otherwise, 2 when the
# program does not show up on the accessibility bus.
import sys
import time

import pyatspi

EXPECTED = sorted(["Start", "Ende", "Personalnummer", "Maximalwert", "User(VAD Personalcode):", "Passwort:",
                   "ServerIP:", "Port:", "Firma:", "Filiale:", "Namespace:"])
FIELD_ROLES = {pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY}


def application(name, seconds):
    end = time.time() + seconds
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and (app.name or "").lower() == name.lower():
                return app
        time.sleep(0.2)
    return None


def descendants(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield child
            yield from descendants(child)


def field_names(app):
    return sorted(node.name for node in descendants(app) if node.getRole() in FIELD_ROLES)


def main():
    app = application(sys.argv[1], 30)
    if app is None:
        print("%s is not on the accessibility bus" % sys.argv[1])
        return 2
    # The three windows come up one after the other: wait until all fields are there.
    end = time.time() + 20
    names = field_names(app)
    while len(names) < len(EXPECTED) and time.time() < end:
        time.sleep(0.3)
        names = field_names(app)
    for name in names:
        print("field: %r" % name)
    if names != EXPECTED:
        print("expected: %r" % EXPECTED)
        return 1
    return 0


sys.exit(main())
