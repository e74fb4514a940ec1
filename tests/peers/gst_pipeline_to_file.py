#!/usr/bin/python3
"""Runs a GStreamer pipeline (gst-launch syntax) to its end: exit 0 at the
end of the stream, 1 on an error or when it takes longer than its budget."""
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402


def main():
    if len(sys.argv) < 2:
        print("usage: gst_pipeline_to_file.py PIPELINE [SECONDS]", file=sys.stderr)
        return 2
    budget = float(sys.argv[2]) if len(sys.argv) > 2 else 120.0
    Gst.init(None)
    pipeline = Gst.parse_launch(sys.argv[1])
    pipeline.set_state(Gst.State.PLAYING)
    bus = pipeline.get_bus()
    msg = bus.timed_pop_filtered(int(budget * Gst.SECOND), Gst.MessageType.EOS | Gst.MessageType.ERROR)
    rc = 1
    if msg is None:
        print("pipeline did not end in %.0f s" % budget, file=sys.stderr)
    elif msg.type == Gst.MessageType.ERROR:
        err, debug = msg.parse_error()
        print("pipeline error: %s (%s)" % (err, debug), file=sys.stderr)
    else:
        rc = 0
    pipeline.set_state(Gst.State.NULL)
    return rc


if __name__ == "__main__":
    sys.exit(main())
