#!/usr/bin/python3
"""A notification service for the end-to-end tests, on the session bus that
DBUS_SESSION_BUS_ADDRESS names:

    notification_recorder.py RECORD

It owns org.freedesktop.Notifications, answers each Notify call with the
next id (from 1) and appends the call to RECORD as one JSON line
{"notify": {...}}; it appends each LauncherEntry Update signal it hears as
{"launcher": {...}}, and each GetCapabilities call as {"capabilities": true}.
The first line, {"ready": true}, says it owns the name.
On SIGUSR1 it emits ActionInvoked(the last id, "default"), as a click on the
notification does. SIGTERM ends it.
"""

import json
import signal
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Recorder(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, PATH)
        self.record = record
        self.last_id = 0

    def write(self, entry):
        with open(self.record, "a") as out:
            out.write(json.dumps(entry) + "\n")

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.last_id += 1
        self.write({"notify": {
            "id": self.last_id, "app_name": str(app_name), "replaces_id": int(replaces_id),
            "app_icon": str(app_icon), "summary": str(summary), "body": str(body),
            "actions": [str(a) for a in actions], "desktop_entry": str(hints.get("desktop-entry", "")),
            "expire_timeout": int(expire_timeout)}})
        return self.last_id

    @dbus.service.method(NAME, out_signature="as")
    def GetCapabilities(self):
        self.write({"capabilities": True})
        return ["actions", "body"]

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    def launcher_update(self, app_uri, properties):
        def plain(value):
            if isinstance(value, dbus.Boolean):
                return bool(value)
            return float(value) if isinstance(value, dbus.Double) else int(value)

        self.write({"launcher": {"app_uri": str(app_uri), **{str(k): plain(v) for k, v in properties.items()}}})


def main():
    record = sys.argv[1]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    recorder = Recorder(bus, record)
    bus.add_signal_receiver(recorder.launcher_update, signal_name="Update",
                            dbus_interface="com.canonical.Unity.LauncherEntry")
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # noqa: F841 (held while it lives)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1,
                         lambda: recorder.ActionInvoked(dbus.UInt32(recorder.last_id), "default") or True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    recorder.write({"ready": True})
    loop.run()


if __name__ == "__main__":
    main()
