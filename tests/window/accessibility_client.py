#!/usr/bin/python3
# What a screen reader does first with the start-up window, for tests/window/accessibility_test.cpp:
# it asks the accessibility registry for the applications, finds the window's frame by its title,
# reads what a user would hear, and listens to what the window announces.
#
#   accessibility_client.py apps
#       the desktop and the name of every application registered with it
#   accessibility_client.py find TITLE SECONDS
#       waits up to SECONDS for an application with a frame named TITLE, then describes the
#       application, the frame and each of the frame's children
#   accessibility_client.py events TITLE SECONDS
#       finds the frame as `find` does (without describing it), listens for the events a screen
#       reader follows, prints "ready" once listening, and prints each event for SECONDS
#
# Output, one fact a line: a key, a tab, the value. Keys are application.*, frame.*, child0.*,
# child1.* ... (role, name, states, children, extents, text, value, minimum, maximum, relations);
# then "found", or "notfound" (with the applications registered, as `apps` lists them) and exit
# status 1. An event is one line of tab-separated fields:
#   event  MILLISECONDS_SINCE_READY  TYPE  SOURCE_ROLE  SOURCE_NAME  DETAIL1  DETAIL2  DATA
# DATA is the event's own (a text, the role of a child added or removed); for a value change, the
# source's value read when the event was heard.
# Run it with Debian's /usr/bin/python3: pyatspi needs the system's GObject bindings.
import sys
import time

import pyatspi
from gi.repository import GLib

EVENTS = [
    "object:property-change:accessible-value",
    "object:property-change:accessible-name",
    "object:announcement",
    "object:children-changed",
    "object:state-changed",
    "window:activate",
    "window:deactivate",
]


def say(key, value):
    # A value never breaks the line format: the tests compare whole lines.
    text = str(value).replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")
    print(f"{key}\t{text}", flush=True)


def guarded(read):
    # A window that answers a question wrongly or not at all must show as such in the output,
    # not end the client with a traceback that hides the rest.
    try:
        return read()
    except Exception as e:  # noqa: BLE001 (any D-Bus or binding error counts the same)
        return f"<error: {type(e).__name__}: {e}>"


def desktop():
    return pyatspi.Registry.getDesktop(0)


def applications():
    d = desktop()
    return [a for a in (guarded(lambda i=i: d.getChildAtIndex(i)) for i in range(d.childCount)) if a is not None]


def find_frame(title):
    for app in applications():
        if isinstance(app, str):
            continue
        count = guarded(lambda: app.childCount)
        for i in range(count if isinstance(count, int) else 0):
            child = guarded(lambda: app.getChildAtIndex(i))
            if isinstance(child, str) or child is None:
                continue
            if guarded(lambda: child.getRole()) == pyatspi.ROLE_FRAME and guarded(lambda: child.name) == title:
                return app, child
    return None, None


def wait_for_frame(title, seconds):
    deadline = time.monotonic() + seconds
    while True:
        app, frame = find_frame(title)
        if frame is not None or time.monotonic() >= deadline:
            return app, frame
        time.sleep(0.05)


def states(acc):
    return " ".join(sorted(pyatspi.stateToString(s) for s in acc.getState().getStates()))


def extents(acc):
    box = acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    return f"{box.x} {box.y} {box.width} {box.height}"


def relations(acc):
    out = []
    for r in acc.getRelationSet():
        targets = [r.getTarget(i) for i in range(r.getNTargets())]
        names = ",".join(t.getRoleName() for t in targets)
        out.append(f"{pyatspi.relationToString(r.getRelationType())}:{names}")
    return " ".join(out)


def describe(key, acc, with_children):
    say(f"{key}.role", guarded(acc.getRoleName))
    say(f"{key}.name", guarded(lambda: acc.name))
    say(f"{key}.states", guarded(lambda: states(acc)))
    say(f"{key}.children", guarded(lambda: acc.childCount))
    interfaces = guarded(acc.get_interfaces)
    interfaces = interfaces if isinstance(interfaces, list) else []
    if "Component" in interfaces:
        say(f"{key}.extents", guarded(lambda: extents(acc)))
    if "Text" in interfaces:
        say(f"{key}.text", guarded(lambda: acc.queryText().getText(0, -1)))
    if "Value" in interfaces:
        value = guarded(acc.queryValue)
        if not isinstance(value, str):
            say(f"{key}.value", guarded(lambda: repr(float(value.currentValue))))
            say(f"{key}.minimum", guarded(lambda: repr(float(value.minimumValue))))
            say(f"{key}.maximum", guarded(lambda: repr(float(value.maximumValue))))
    say(f"{key}.relations", guarded(lambda: relations(acc)))
    if with_children:
        for i in range(acc.childCount):
            describe(f"child{i}", acc.getChildAtIndex(i), False)


def event_line(started, event):
    source = event.source
    role = guarded(source.getRoleName) if source is not None else ""
    name = guarded(lambda: source.name) if source is not None else ""
    data = event.any_data
    if hasattr(data, "getRoleName"):
        data = guarded(data.getRoleName)
    if event.type == "object:property-change:accessible-value" and source is not None:
        # libatspi hands its clients no number with a value change: a screen reader reads the
        # value when it hears the event, and so does this.
        data = guarded(lambda: repr(float(source.queryValue().currentValue)))
    fields = [
        "event",
        str(int((time.monotonic() - started) * 1000)),
        event.type,
        role,
        name,
        str(event.detail1),
        str(event.detail2),
        str(data),
    ]
    print("\t".join(f.replace("\t", " ").replace("\n", "\\n") for f in fields), flush=True)


def main(argv):
    if len(argv) == 2 and argv[1] == "apps":
        d = desktop()
        say("desktop.role", d.getRoleName())
        say("desktop.children", d.childCount)
        for app in applications():
            say("app", guarded(lambda: app.name))
        return 0
    if len(argv) != 4 or argv[1] not in ("find", "events"):
        print(__doc__ if __doc__ else "usage: apps | find TITLE SECONDS | events TITLE SECONDS", file=sys.stderr)
        return 2
    mode, title, seconds = argv[1], argv[2], float(argv[3])
    app, frame = wait_for_frame(title, seconds if mode == "find" else 20)
    if frame is None:
        print("notfound", flush=True)
        for other in applications():
            say("app", guarded(lambda: other.name))
        return 1
    if mode == "find":
        describe("application", app, False)
        describe("frame", frame, True)
        print("found", flush=True)
        return 0

    started = time.monotonic()
    listener = lambda event: event_line(started, event)  # noqa: E731
    pyatspi.Registry.registerEventListener(listener, *EVENTS)
    # Registration goes to the registry as a method call; once it returned, the window's next
    # event reaches us.
    print("ready", flush=True)
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
