#!/usr/bin/python3
"""Loopback RTSP server for tests, built on GStreamer's RTSP server.

Serves one test stream at /<path> (H.264 video, optionally G.711 mu-law
audio) on 127.0.0.1 and a port the system picks; --path may be given more
than once for the same stream at several mounts. Prints "PORT <n>" on its
own line once it listens. Any number of clients may arrive at once; a range
in their PLAY is not a seek (the stream is live). Exits when its standard
input closes or after --lifetime seconds, whichever comes first.

Lines on its standard input steer the stream; each is answered by one line:
  stall    pictures stop reaching the clients (sessions and RTSP stay up)  -> OK
  resume   pictures flow again                                             -> OK
  drop     every client's connection is closed                             -> OK <clients closed>
  count    pictures sent per mount so far, in --path order                 -> SENT <n> ...
  urls     every request so far as received, in arrival order              -> URLS <method> <url> ...
  sessions sessions the server holds now, and TEARDOWNs it answered so far -> SESSIONS <held> <torn down>
  misaddressed  requests refused by --strict-address, as received     -> MISADDRESSED <method> <url> ...

  --auth none|basic|digest   authentication the server asks for
  --user, --password         the one account that may watch
  --codec h264|h265|mjpeg, --width, --height, --fps   the video stream
  --aggregate-none           H.264 without aggregation packets (one NAL unit per packet or FU-A)
  --slices N                 H.264/H.265 pictures cut into N slices each (0: the encoder's choice)
  --key-int N                frames from one key frame to the next (0: one a second)
  --format F                 raw picture format fed to the encoder (I420, I420_10LE, Y42B, Y444 ...)
  --moving N                 the picture moves N pixels per frame, so that every picture differs
  --pattern P                the test picture (videotestsrc: smpte, zone-plate, pinwheel ...)
  --bitrate K                H.264/H.265 bit rate in kbit/s (0: the encoder's default)
  --loss P                   H.264 RTP packets lost on the way, each with probability P
  --seekable                 keep the media seekable, so that a PAUSE stops its packets (a
                             burst of clients whose PLAY carries a range may then stall it)
  --describe-auth-only       only DESCRIBE must carry credentials (as cameras that
                             authenticate the stream once); later requests pass
  --media-per-client         every client gets a pipeline of its own, whose RTP time
                             starts from a new random base (as a camera's new session);
                             stall and resume act on all of them
  --no-sprop                 the description leaves out the parameter sets (sprop-*), as
                             cameras that send them only in the stream
  --max-sessions N           at most N sessions at once (0: no limit); a SETUP beyond them is
                             refused. As a camera, a session stays held until its TEARDOWN or
                             its time-out, whether or not its connection is still open
  --limit-status S           the refusal's status: 503 (Service Unavailable, the default) or
                             453 (Not Enough Bandwidth)
  --strict-address           a request on a session (one with a Session line) must name the
                             session's aggregate control URL (the Content-Base its DESCRIBE was
                             answered with) or one of its media's (a SETUP's URL), exactly;
                             any other is refused "404 Not Found", as cameras answer "no media
                             for uri" and keep the session
  --prepared / --live-encoder   serve the video from a file encoded beforehand, or encode it
                             live; by default streams that are costly to encode (H.265, more
                             than 640x360, high bit rates) come from a file
  --prepare-only             encode the stream's file (when it is not there yet) and exit

A prepared stream is encoded once, by the same encoder and options, into a
file of whole pictures in the build tree ($VYR_BINARY_DIR/test-streams, one
file per set of options, made under a lock by whichever server needs it
first), and played in a loop, a picture at each frame time of this server's
clock: a busy machine delays pictures but never makes the stream slower
than real time, as a live encoder that falls behind would. Without
$VYR_BINARY_DIR every stream is encoded live.
"""
import argparse
import fcntl
import hashlib
import os
import struct
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
gi.require_version("GstSdp", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer, GstSdp  # noqa: E402


class DescribeOnlyAuth(GstRtspServer.RTSPAuth):
    """Checks credentials on DESCRIBE only; every other request passes."""

    def do_check(self, ctx, check):
        if ctx.method != GstRtsp.RTSPMethod.DESCRIBE:
            return True
        return GstRtspServer.RTSPAuth.do_check(self, ctx, check)


def no_sprop_media_type():
    """A media type whose description leaves out the parameter sets (made
    after Gst.init: its signals need GStreamer's types)."""

    class NoSpropMedia(GstRtspServer.RTSPMedia):
        """Describes its streams without their parameter sets."""

        def do_setup_sdp(self, sdp, info):
            if not GstRtspServer.RTSPMedia.do_setup_sdp(self, sdp, info):
                return False
            for i in range(sdp.medias_len()):
                media = sdp.get_media(i)
                for j in reversed(range(media.attributes_len())):
                    attr = media.get_attribute(j)
                    if attr.key != "fmtp":
                        continue
                    head, _, params = attr.value.partition(" ")
                    kept = [p for p in params.split(";") if p.strip() and not p.strip().startswith("sprop-")]
                    if not kept:
                        media.remove_attribute(j)
                        continue
                    new = GstSdp.SDPAttribute()
                    new.set("fmtp", head + " " + ";".join(kept))
                    media.replace_attribute(j, new)
            return True

    return NoSpropMedia


# Pictures in a prepared stream's loop: whole key intervals, about eight
# seconds (the loop starts again at a key picture).
def prepared_frames(fps, key_int):
    frames = max(fps * 8, key_int)
    return (frames + key_int - 1) // key_int * key_int


def costly(args):
    """Streams a software encoder may fail to make in real time on a busy machine."""
    return args.codec == "h265" or args.width * args.height > 640 * 360 or args.bitrate >= 4000


STREAM_FILE_MAGIC = b"VYRAU1\n"


def stream_file(args, source, encoder):
    """The prepared file of this stream's options: made here (under a lock,
    once per build tree) when it is not there yet. None without a build tree."""
    binary_dir = os.environ.get("VYR_BINARY_DIR")
    if not binary_dir:
        return None
    folder = os.path.join(binary_dir, "test-streams")
    os.makedirs(folder, exist_ok=True)
    frames = prepared_frames(args.fps, args.key_int if args.key_int > 0 else args.fps)
    key = "%s|%s|%d|%s" % (source, encoder, frames, Gst.version_string())
    name = "%s-%dx%d-%s" % (args.codec, args.width, args.height, hashlib.sha1(key.encode()).hexdigest()[:16])
    path = os.path.join(folder, name + ".au")
    with open(path + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(path):
            encode_file(path, source, encoder, frames)
    return path


def encode_file(path, source, encoder, frames):
    caps = "video/x-h265" if "x265enc" in encoder else "video/x-h264"
    # The live source's pictures, as fast as the encoder takes them.
    pipeline = Gst.parse_launch(
        "%s%s! %s,stream-format=byte-stream,alignment=au ! appsink name=out sync=false"
        % (source.replace("is-live=1", "is-live=0 num-buffers=%d" % frames, 1), encoder, caps))
    sink = pipeline.get_by_name("out")
    pipeline.set_state(Gst.State.PLAYING)
    tmp = path + ".tmp"
    written = 0
    with open(tmp, "wb") as out:
        out.write(STREAM_FILE_MAGIC)
        caps_text = None
        while True:
            sample = sink.emit("try-pull-sample", 120 * Gst.SECOND)
            if sample is None:
                break
            if caps_text is None:
                caps_text = sample.get_caps().to_string().encode()
                out.write(struct.pack(">I", len(caps_text)) + caps_text)
            buf = sample.get_buffer()
            ok, info = buf.map(Gst.MapFlags.READ)
            data = bytes(info.data)
            buf.unmap(info)
            delta = 1 if buf.has_flags(Gst.BufferFlags.DELTA_UNIT) else 0
            out.write(struct.pack(">IB", len(data), delta) + data)
            written += 1
    pipeline.set_state(Gst.State.NULL)
    if written != frames:
        os.unlink(tmp)
        raise RuntimeError("the encoder gave %d of %d pictures" % (written, frames))
    os.rename(tmp, path)


def read_stream_file(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(STREAM_FILE_MAGIC):
        raise RuntimeError("not a prepared stream: " + path)
    pos = len(STREAM_FILE_MAGIC)
    (n,) = struct.unpack_from(">I", data, pos)
    caps = data[pos + 4:pos + 4 + n].decode()
    pos += 4 + n
    pictures = []
    while pos < len(data):
        size, delta = struct.unpack_from(">IB", data, pos)
        pos += 5
        pictures.append((data[pos:pos + size], bool(delta)))
        pos += size
    return caps, pictures


class FilePacer:
    """Feeds one media's appsrc a prepared picture at each frame time, in a
    loop, stamped with the pipeline's running time; pictures fall due only
    while the pipeline plays (the first one played is the file's first key
    picture)."""

    def __init__(self, appsrc, pictures, fps):
        self.src = appsrc
        self.pictures = pictures
        self.period = Gst.SECOND // fps
        self.index = 0
        self.start = None  # running time of picture 0
        self.timer = GLib.timeout_add(max(1, 1000 // fps // 4), self.tick)

    def stop(self):
        if self.timer:
            GLib.source_remove(self.timer)
            self.timer = 0

    def tick(self):
        clock = self.src.get_clock()
        if clock is None or self.src.get_state(0)[1] != Gst.State.PLAYING:
            return True
        now = clock.get_time() - self.src.get_base_time()
        if self.start is None:
            self.start = now
        # Pictures late after a stall of this process go out at once with
        # their own times: the stream's cadence stays the camera's.
        while self.start + self.index * self.period <= now:
            data, delta = self.pictures[self.index % len(self.pictures)]
            buf = Gst.Buffer.new_wrapped(data)
            buf.pts = buf.dts = self.start + self.index * self.period
            buf.duration = self.period
            if delta:
                buf.set_flags(Gst.BufferFlags.DELTA_UNIT)
            self.index += 1
            if self.src.emit("push-buffer", buf) != Gst.FlowReturn.OK:
                break
        return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--auth", choices=["none", "basic", "digest"], default="none")
    ap.add_argument("--user", default="user")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--path", action="append", help='mount path, repeatable; "test" when none')
    ap.add_argument("--audio", action="store_true")
    ap.add_argument("--audio-codec", choices=["pcmu", "pcma"], default="pcmu")
    ap.add_argument("--audio-pt", type=int, default=-1, help="payload type; -1: the static one")
    ap.add_argument("--lifetime", type=int, default=60)
    ap.add_argument("--codec", choices=["h264", "h265", "mjpeg"], default="h264")
    ap.add_argument("--aggregate-none", action="store_true")
    ap.add_argument("--aggregate-stap", action="store_true", help="STAP-A for parameter sets and small units")
    ap.add_argument("--describe-auth-only", action="store_true")
    ap.add_argument("--width", type=int, default=320)
    ap.add_argument("--height", type=int, default=240)
    ap.add_argument("--fps", type=int, default=25)
    ap.add_argument("--slices", type=int, default=0)
    ap.add_argument("--key-int", type=int, default=0)
    ap.add_argument("--format", default="I420")
    ap.add_argument("--moving", type=int, default=0)
    ap.add_argument("--pattern", default="smpte")
    ap.add_argument("--bitrate", type=int, default=0)
    ap.add_argument("--loss", type=float, default=0)
    ap.add_argument("--seekable", action="store_true")
    ap.add_argument("--media-per-client", action="store_true")
    ap.add_argument("--no-sprop", action="store_true")
    ap.add_argument("--max-sessions", type=int, default=0)
    ap.add_argument("--limit-status", type=int, choices=[453, 503], default=503)
    ap.add_argument("--strict-address", action="store_true")
    ap.add_argument("--prepared", action="store_true")
    ap.add_argument("--live-encoder", action="store_true")
    ap.add_argument("--prepare-only", action="store_true")
    args = ap.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")

    key_int = args.key_int if args.key_int > 0 else args.fps
    raw = ("videotestsrc is-live=1 pattern=%s horizontal-speed=%d ! video/x-raw,width=%d,height=%d,framerate=%d/1 "
           "! videoconvert ! video/x-raw,format=%s "
           % (args.pattern, args.moving, args.width, args.height, args.fps, args.format))
    options = ' option-string="slices=%d"' % args.slices if args.slices > 0 else ""
    if args.bitrate > 0:
        options += " bitrate=%d" % args.bitrate
    if args.codec == "h265":
        encoder = ("! x265enc name=enc tune=zerolatency speed-preset=ultrafast key-int-max=%d%s "
                   % (key_int, options))
        payloader = "rtph265pay name=pay0 pt=99 config-interval=1"
    elif args.codec == "h264":
        encoder = ("! x264enc name=enc tune=zerolatency sliced-threads=false speed-preset=ultrafast key-int-max=%d%s "
                   % (key_int, options))
        payloader = "rtph264pay name=pay0 pt=96 config-interval=1"
    prepared = None
    if args.codec != "mjpeg" and (args.prepared or args.prepare_only or (costly(args) and not args.live_encoder)):
        path = stream_file(args, raw, encoder)
        if args.prepare_only:
            print("PREPARED %s" % (path or "-"), flush=True)
            return 0
        if path:
            prepared = read_stream_file(path)
    if args.codec == "mjpeg":
        video = raw + "! jpegenc name=enc ! rtpjpegpay name=pay0 pt=26"
    elif prepared:
        # The pictures the encoder made, with the encoder's own caps.
        video = ('appsrc name=enc is-live=true format=time max-bytes=0 caps="%s" ! %s'
                 % (prepared[0].replace('"', '\\"'), payloader))
    else:
        video = raw + encoder + "! " + payloader
    if args.codec == "h264":
        if args.aggregate_none:
            video += " aggregate-mode=none"
        elif args.aggregate_stap:
            video += " aggregate-mode=zero-latency"
        if args.loss > 0:
            # The server sends what the element named pay0 puts out.
            video = (video.replace("name=pay0", "name=payloader")
                     + " ! identity name=pay0 drop-probability=%g" % args.loss)
    if args.audio_codec == "pcma":
        pt = args.audio_pt if args.audio_pt >= 0 else 8
        audio = (" audiotestsrc is-live=1 ! audio/x-raw,rate=8000,channels=1 ! alawenc ! rtppcmapay name=pay1 pt=%d"
                 % pt)
    else:
        pt = args.audio_pt if args.audio_pt >= 0 else 0
        audio = (" audiotestsrc is-live=1 ! audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay name=pay1 pt=%d"
                 % pt)
    # One encoded picture is one buffer out of the encoder: counted there,
    # and dropped there while stalled.
    paths = args.path or ["test"]
    sent = {path: 0 for path in paths}
    stalled = [False]

    def on_picture(_pad, _info, path):
        if stalled[0]:
            return Gst.PadProbeReturn.DROP
        sent[path] += 1
        return Gst.PadProbeReturn.OK

    def on_configure(_factory, media, path):
        enc = media.get_element().get_by_name("enc")
        enc.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, on_picture, path)
        if prepared:
            pacer = FilePacer(enc, prepared[1], args.fps)
            media.connect("unprepared", lambda _media: pacer.stop())

    media_type = no_sprop_media_type() if args.no_sprop else None
    factories = []
    for path in paths:
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch("( " + video + (audio if args.audio else "") + " )")
        factory.set_shared(not args.media_per_client)
        if args.no_sprop:
            factory.set_media_gtype(media_type)
        # Every client shares one live pipeline, which has no position to seek to.
        # A PLAY with "Range: npt=0.000-" (as cameras' clients send) would flush it
        # under the clients already playing; a burst of them stalls the stream and
        # aborts the server (gst_rtsp_media_get_rates). A published clock makes the
        # media unseekable, so such a PLAY plays from now, as a camera's does.
        # The price: a paused client of such media still gets its packets.
        if not args.seekable:
            factory.set_publish_clock_mode(GstRtspServer.RTSPPublishClockMode.CLOCK_AND_OFFSET)
        factory.connect("media-configure", on_configure, path)
        factories.append((path, factory))

    if args.auth != "none":
        auth = DescribeOnlyAuth() if args.describe_auth_only else GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "viewer")
        if args.auth == "basic":
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
        else:
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            auth.add_digest(args.user, args.password, token)
        server.set_auth(auth)
        perms = GstRtspServer.RTSPPermissions()
        perms.add_permission_for_role("viewer", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_ACCESS, True)
        perms.add_permission_for_role("viewer", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, True)
        for _, factory in factories:
            factory.set_permissions(perms)

    for path, factory in factories:
        server.get_mount_points().add_factory("/" + path, factory)

    # Each request's method and URL exactly as the client wrote them, before
    # any check of the server's (a refused login included).
    requests = []

    def on_request(_client, ctx):
        res, method, uri, _version = ctx.request.parse_request()
        if res == GstRtsp.RTSPResult.OK:
            requests.append("%s %s" % (GstRtsp.rtsp_method_as_text(method), uri))
        return GstRtsp.RTSPStatusCode.OK

    # The server's own pool refuses a session beyond the limit with 503 and
    # keeps a session whose connection closed until it times out.
    pool = server.get_session_pool()
    if args.max_sessions > 0:
        pool.set_max_sessions(args.max_sessions)
    torn_down = [0]

    def on_setup(_client, ctx):
        # A SETUP that opens a session (no Session line) beyond the limit.
        if args.limit_status == 453 and args.max_sessions > 0 and pool.get_n_sessions() >= args.max_sessions:
            res, _value = ctx.request.get_header(GstRtsp.RTSPHeaderField.SESSION, 0)
            if res != GstRtsp.RTSPResult.OK:
                return GstRtsp.RTSPStatusCode.NOT_ENOUGH_BANDWIDTH
        return GstRtsp.RTSPStatusCode.OK

    def on_teardown(_client, _ctx):
        torn_down[0] += 1

    # --strict-address: session id -> the URLs its requests may name; the
    # Content-Base each connection was last answered with.
    session_urls = {}
    content_bases = {}
    misaddressed = []

    def header(message, field):
        res, value = message.get_header(field, 0)
        return value if res == GstRtsp.RTSPResult.OK else ""

    def on_described(client, ctx):
        content_bases[client] = header(ctx.response, GstRtsp.RTSPHeaderField.CONTENT_BASE)

    def on_set_up(client, ctx):
        session = ctx.session.get_sessionid() if ctx.session else ""
        _res, _method, uri, _version = ctx.request.parse_request()
        if not session:
            return
        urls = session_urls.setdefault(session, set())
        urls.add(uri)
        base = content_bases.get(client)
        urls.add(base if base else uri[:uri.rfind("/") + 1])

    def check_address(_client, ctx):
        session = header(ctx.request, GstRtsp.RTSPHeaderField.SESSION).split(";")[0].strip()
        res, method, uri, _version = ctx.request.parse_request()
        if res != GstRtsp.RTSPResult.OK or session not in session_urls or uri in session_urls[session]:
            return GstRtsp.RTSPStatusCode.OK
        misaddressed.append("%s %s" % (GstRtsp.rtsp_method_as_text(method), uri))
        return GstRtsp.RTSPStatusCode.NOT_FOUND

    def on_client(_server, client):
        for name in ("options", "describe", "setup", "play", "pause", "teardown", "get-parameter",
                     "set-parameter", "announce", "record"):
            client.connect("pre-%s-request" % name, on_request)
        client.connect("pre-setup-request", on_setup)
        client.connect("teardown-request", on_teardown)
        if args.strict_address:
            client.connect("describe-request", on_described)
            client.connect("setup-request", on_set_up)
            for name in ("options", "play", "pause", "teardown", "get-parameter", "set-parameter"):
                client.connect("pre-%s-request" % name, check_address)

    server.connect("client-connected", on_client)
    if server.attach(None) == 0:
        print("ERROR attach failed", flush=True)
        return 1
    print("PORT %d" % server.get_bound_port(), flush=True)

    loop = GLib.MainLoop()

    def drop_clients():
        closed = [0]

        def remove(_server, _client):
            closed[0] += 1
            return GstRtspServer.RTSPFilterResult.REMOVE

        server.client_filter(remove)
        return closed[0]

    def answer(command):
        if command == "stall":
            stalled[0] = True
            return "OK"
        if command == "resume":
            stalled[0] = False
            return "OK"
        if command == "drop":
            return "OK %d" % drop_clients()
        if command == "count":
            return "SENT " + " ".join(str(sent[path]) for path in paths)
        if command == "urls":
            return " ".join(["URLS"] + requests)
        if command == "sessions":
            return "SESSIONS %d %d" % (pool.get_n_sessions(), torn_down[0])
        if command == "misaddressed":
            return " ".join(["MISADDRESSED"] + misaddressed)
        return "ERROR unknown command " + command

    pending = [b""]

    def on_stdin(_fd, _cond):
        try:
            data = os.read(sys.stdin.fileno(), 4096)
        except OSError:
            data = b""
        if not data:
            loop.quit()
            return False
        pending[0] += data
        while b"\n" in pending[0]:
            line, pending[0] = pending[0].split(b"\n", 1)
            print(answer(line.decode().strip()), flush=True)
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_stdin)
    GLib.timeout_add_seconds(args.lifetime, loop.quit)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
