#!/usr/bin/env python3
"""A second X client for the drop checks of window_e2e.py: a window "drop source"
that offers one file as text/uri-list when dragged from (real X drag and drop,
the protocol a file manager speaks), and a window "drop control" that takes
such drops. Each thing that happens is appended to LOG as one line of JSON.

    drop_source.py FILE LOG
"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

URI_LIST = [Gtk.TargetEntry.new("text/uri-list", 0, 0)]


def main():
    path, log_path = sys.argv[1], sys.argv[2]
    uri = GLib.filename_to_uri(path, None)

    def note(**what):
        with open(log_path, "a") as f:
            f.write(json.dumps(what) + "\n")

    source = Gtk.Window(title="drop source")
    source.set_default_size(160, 100)
    source.move(10, 10)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag me"))
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, URI_LIST, Gdk.DragAction.COPY)
    box.connect("drag-begin", lambda *_: note(event="begin"))
    box.connect("drag-data-get", lambda _w, _c, data, *_: (data.set_uris([uri]), note(event="data-get")))
    box.connect("drag-failed", lambda _w, _c, result: note(event="failed", result=int(result)) and False)
    box.connect("drag-end", lambda *_: note(event="end"))
    source.add(box)

    control = Gtk.Window(title="drop control")
    control.set_default_size(160, 100)
    control.move(10, 860)
    target = Gtk.EventBox()
    target.add(Gtk.Label(label="drop here"))
    target.drag_dest_set(Gtk.DestDefaults.ALL, URI_LIST, Gdk.DragAction.COPY)
    target.connect("drag-data-received",
                   lambda _w, _c, _x, _y, data, *_: note(event="received", uris=data.get_uris()))
    control.add(target)

    for w in (source, control):
        w.connect("destroy", Gtk.main_quit)
        w.show_all()
    note(event="ready")
    Gtk.main()


if __name__ == "__main__":
    main()
