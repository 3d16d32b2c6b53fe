"""A small window offering one file to drag, as a file manager offers it.

  drag-file.py PATH X Y    the window placed at X,Y on the screen

Says on stdout, a line each: "window <xid>" once it is on screen, "begin" when
a drag starts, "action <n>" each time the window under the pointer changes
what it would do with a drop (0: refuses it), "sent <uri>" when the drop asks
for the file, "failed <why>" and "end".
"""
import sys
from pathlib import Path

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401  GdkX11 gives get_xid

path = Path(sys.argv[1]).resolve()
uri = path.as_uri()


def say(*words):
    print(*words, flush=True)


win = Gtk.Window(title="drag-file")
win.set_default_size(160, 80)
win.set_keep_above(True)
win.move(int(sys.argv[2]), int(sys.argv[3]))
box = Gtk.EventBox()
box.add(Gtk.Label(label=path.name))
win.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()


def on_get(_w, _ctx, data, _info, _time):
    data.set_uris([uri])
    say("sent", uri)


def on_begin(_w, ctx):
    say("begin")
    seen = {"action": None, "on": True}

    # The pointer's target answers each move later: its answer is watched, not guessed.
    def watch():
        if not seen["on"]:
            return False
        now = int(ctx.get_selected_action())
        if now != seen["action"]:
            seen["action"] = now
            say("action", now)
        return True

    def stop(*_):
        seen["on"] = False

    box.connect("drag-end", stop)
    GLib.timeout_add(30, watch)


box.connect("drag-begin", on_begin)
box.connect("drag-data-get", on_get)
box.connect("drag-failed", lambda _w, _ctx, why: say("failed", why.value_nick) or False)
box.connect("drag-end", lambda *_: say("end"))
win.connect("map-event", lambda *_: say("window", win.get_window().get_xid()))
win.connect("destroy", Gtk.main_quit)
win.show_all()
Gtk.main()
