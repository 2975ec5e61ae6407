#!/usr/bin/env python3
"""A test client of the recorder's network remote control, standard library
only, built from the protocol's own tables:

  packet = header (15 bytes) + data + checksum (1 byte), little-endian
  header: DestID (1), Command (4), major (1), minor (1), build (1),
          UniqueTag (2), Flags (1), Length (4) = data bytes + 1
  checksum: makes the sum of every byte of the packet 0 modulo 256
  a packet is at most 1490 bytes (Length 1 to 1475)

  netremote.py encode PLAY --flags 1          the packet's bytes in hex
  netremote.py encode 57 --data 0102ff        raw data bytes (hex)
  netremote.py decode 010e000000...           the fields of one packet
  netremote.py corpus DIR                     one file per packet of a set
                                              that covers every command,
                                              flag byte and data size, with
                                              DIR/manifest.txt naming each
  netremote.py check-dir DIR                  decodes every *.pkt file of DIR,
                                              one line each (the fields)

On the network (UDP: the unit hears on port 8934 and answers to port 8932 of
the sender; this client sends from its own socket on --bind:8932, so it may
run on the unit's machine beside the unit's own send socket on 127.0.0.1):

  netremote.py scan                           SCAN_ALL_SLAVES; prints the
                                              REQUEST_SLAVE_ID the unit sends
  netremote.py grant                          scan, then GRANT_SLAVE_ID to the
                                              unit's ID with its tag; prints
                                              the acknowledgement
  netremote.py duplicate                      the same with DUPLICATE_SLAVE_ID
  netremote.py send PLAY --flags 2            any packet; prints the replies
  netremote.py listen                         prints every packet that reaches
                                              --bind:8932 until --timeout
  netremote.py run STEPS                      a script of steps (below), '-'
                                              for standard input
  netremote.py send 95 0102                   a raw command number and data
                                              bytes (hex)

The transport and track keys (--ack asks for the SLAVE_ACK, --return for the
SLAVE_RETURN_DATA with its reply code; either prints what came back):

  play, stop, rewind, ffwd, record            PLAY, STOP, REWIND, FAST_FORWARD,
                                              RECORD
  arm 3                                       TRACK_ARM: toggles track 3
  arm-tracks 1,2,5                            ARM_TRACKS: exactly these armed
  mute 255, unmute 4                          MUTE_AUDIO, UNMUTE_AUDIO (255:
                                              every track)
  solo-tracks 2                               SET_SOLO_TRACKS ("none": no
                                              track soloed)
  track-solo 1                                TRACK_SOLO: the function on (0
                                              off)

The project and track-name commands (each asks for return data and prints
the reply; new-project also prints "project N", the number made):

  new-project, goto-project 2, name-project 2 'Live Set', delete-project 3
  name-track 1 Kick                           NAME_TRACK
  name-tracks 1=Kick 2=Snare                  NAME_TRACKS

The machine settings commands (each asks for return data and prints the
reply; shutdown, mount and unmount answer when the unit's sequence ends):

  set-time 12:30:00, set-date 2026 5 1        SET_TIME, SET_DATE (the unit's
                                              clock, never the host's)
  shutdown, erase-all, mount, unmount         SHUTDOWN, ERASE_ALL_DISKS,
                                              MOUNT_DISK, UNMOUNT_DISK
  rate 96000, format 24                       SET_PARAMETER 0 (sample rate),
                                              1 (16 or 24 bit; 0, 1, 2 raw)
  route-input 2 1, route-output 0             ROUTE_INPUT, ROUTE_OUTPUT (one
                                              byte per track or output)
  auto-input 1                                AUTO_INPUT
  dig-in adat, dig-in tdif 1                  DIG_IN_FORMAT (tdif, adat,
                                              aes-multi, spdif, aes, none,
                                              madi or a number; TDIF's bank)
  dig-in-tracks 1-8                           DIG_IN_TRACKS

Batches: the unit runs the collected commands one every half second,
announcing each with BATCH_PROGRESS (at most 512 commands a batch):

  batch play stop                             NEW_BATCH, the commands (a key,
                                              a project command with its
                                              arguments after colons, as
                                              name-track:1:Kick, or NAME:HEX),
                                              BATCH_COMPLETE, RUN_BATCH; prints
                                              every packet until each command
                                              reported progress and reply
  abort-batch                                 ABORT_BATCH

BATCH_PROGRESS, ARCHIVER_PROGRESS and CLIP_PROGRESS are printed with their
fields wherever they arrive (listen, run, batch).

The unit's status (POLL_SLAVES, answered with SLAVE_STATUS, decoded field
by field) and the link's own commands:

  poll [--names] [--lcd] [--lights] [--meters]
                                              one poll: unit ID and tag, the
                                              last command's status, the serial
                                              link role, transport state and
                                              position, project, tracks, record
                                              time and the track masks, then
                                              the blocks asked for
  watch [--interval 0.5] [--count N]          polls again and again; prints the
                                              fields that changed
  wait-for-slaves                             WAIT_FOR_SLAVES, then polls until
                                              the status reports its end (5)
  link on|off                                 ROVAZURIZ: the serial link on (as
                                              its master) or off; prints the
                                              role the next poll reports
  bandwidth [--packets 100]                   BANDWIDTH_TEST (a stream to the
                                              unit, acknowledged at its end),
                                              then BANDWIDTH_TEST2 (a burst of
                                              5000 packets from the unit),
                                              counted and checked

  netremote.py reassemble DIR                 puts a list reply (return-data
                                              types 5, 9, 10, 11) saved as
                                              DIR/*.pkt back together and
                                              prints its entries in order

  --unit 127.0.0.1 --port 8934 (where the unit hears), --bind 127.0.0.2
  --reply-port 8932 (where this client hears), --timeout 2 (seconds to wait
  for a reply).

A script has one step a line ('#' starts a comment):
  client NAME ADDRESS                         a socket on ADDRESS:reply-port
  send NAME COMMAND [dest=N] [tag=N] [flags=N] [data=HEX] [version=M.m.b]
  raw NAME HEX                                these bytes as one datagram
  recv NAME [SECONDS]                         the next packet NAME receives
                                              ("NAME none" when none came)
  pending NAME                                every packet waiting at NAME now
  status NAME [SECONDS]                       the next SLAVE_STATUS at NAME,
                                              decoded (other packets before it
                                              are printed as they come)
"""

import argparse
import os
import select
import socket
import sys

HEADER = 15
MAX_PACKET = 1490
MAX_LENGTH = MAX_PACKET - HEADER  # 1475
MAX_DATA = MAX_LENGTH - 1  # 1474
VERSION = (1, 10, 0)

COMMANDS = [
    "SCAN_ALL_SLAVES", "SLAVE_ACK", "REQUEST_SLAVE_ID", "GRANT_SLAVE_ID", "DUPLICATE_SLAVE_ID", "CONFIGURE_MODE",
    "MODE_PACKET", "NOTHING", "WAIT_FOR_SLAVES", "RESET_AND_HOLD", "ROVAZURIZ", "POLL_SLAVES",
    "SLAVE_STATUS", "RECORD", "PLAY", "REWIND", "FAST_FORWARD", "STOP",
    "NEW_PROJECT", "GOTO_PROJECT", "NAME_PROJECT", "NAME_TRACK", "NAME_TRACKS", "SET_TIME",
    "SET_DATE", "DELETE_PROJECT", "SHUTDOWN", "ERASE_ALL_DISKS", "MOUNT_DISK", "UNMOUNT_DISK",
    "ARM_TRACKS", "TRACK_ARM", "SET_PARAMETER", "BANDWIDTH_TEST", "BANDWIDTH_TEST2", "ENTER_TIME",
    "SLAVE_RETURN_DATA", "MUTE_AUDIO", "UNMUTE_AUDIO", "SET_SOLO_TRACKS", "TRACK_SOLO", "SET_SYNC_OPTIONS",
    "SET_SYNC_OFFSET", "SYNC", "CHASE", "MARK_LOC", "EDIT_LOC", "RECALL_LOC",
    "MARK_IN", "MARK_OUT", "MARK_SYNC", "EDIT_SLAVES", "ROUTE_INPUT", "ROUTE_OUTPUT",
    "GET_PROJECTS", "SCAN_VOLUMES", "SELECT_VOLUME", "LIST_VOLUME", "CHDIR_VOLUME", "SELECT_FILE",
    "FILE_IMPORT", "CD_MEDIA_PRESENT", "CD_PLAY", "CD_STOP", "CD_PAUSE", "CD_RESUME",
    "CD_GET_TRACK_RANGE", "AUTO_INPUT", "DIG_IN_FORMAT", "DIG_IN_TRACKS", "CD_PLAY_FROM_TO", "CD_LOOP_FROM",
    "PLAY_CLIP", "STOP_CLIP", "READ_NOTES", "WRITE_NOTE", "NEW_BATCH", "BATCH_COMPLETE",
    "RUN_BATCH", "ABORT_BATCH", "CLIP_VOLUME", "COMMAND_BATCHED", "CLIP_PROGRESS", "ARCHIVER_PROGRESS",
    "BATCH_PROGRESS", "LIST_CHUNK", "WAV_HEADER", "LOCK_DVD_DRIVE", "UNLOCK_DVD_DRIVE", "OPEN_DVD_DRIVE",
    "CLOSE_DVD_DRIVE",
]
NUMBERS = {name: number for number, name in enumerate(COMMANDS)}


class PacketError(ValueError):
    pass


def command_number(text):
    if text.upper() in NUMBERS:
        return NUMBERS[text.upper()]
    try:
        return int(text, 0)
    except ValueError:
        raise PacketError("unknown command: %s" % text)


def command_name(number):
    return COMMANDS[number] if 0 <= number < len(COMMANDS) else "?"


def encode(command, data=b"", dest=0xFF, flags=0, tag=0, version=VERSION):
    if len(data) > MAX_DATA:
        raise PacketError("data of %d bytes: at most %d fit" % (len(data), MAX_DATA))
    length = len(data) + 1
    header = bytes([dest & 0xFF]) + (command & 0xFFFFFFFF).to_bytes(4, "little")
    header += bytes([version[0] & 0xFF, version[1] & 0xFF, version[2] & 0xFF])
    header += (tag & 0xFFFF).to_bytes(2, "little") + bytes([flags & 0xFF]) + length.to_bytes(4, "little")
    body = header + bytes(data)
    return body + bytes([(-sum(body)) & 0xFF])


def decode(packet):
    """The fields of one whole packet; PacketError when it is not one."""
    if len(packet) < HEADER + 1:
        raise PacketError("%d bytes: shorter than a packet" % len(packet))
    length = int.from_bytes(packet[11:15], "little")
    if length < 1 or length > MAX_LENGTH:
        raise PacketError("Length %d outside 1 to %d" % (length, MAX_LENGTH))
    if len(packet) != length + HEADER:
        raise PacketError("%d bytes, but Length %d makes %d" % (len(packet), length, length + HEADER))
    if sum(packet) & 0xFF:
        raise PacketError("checksum: the bytes sum to %02x, not 00" % (sum(packet) & 0xFF))
    return {
        "dest": packet[0],
        "command": int.from_bytes(packet[1:5], "little"),
        "major": packet[5],
        "minor": packet[6],
        "build": packet[7],
        "tag": int.from_bytes(packet[8:10], "little"),
        "flags": packet[10],
        "length": length,
        "data": bytes(packet[HEADER:-1]),
    }


def describe(fields):
    return "dest=%d command=%d(%s) version=%d.%02d build=%d tag=%d flags=%d length=%d data=%s" % (
        fields["dest"], fields["command"], command_name(fields["command"]), fields["major"], fields["minor"],
        fields["build"], fields["tag"], fields["flags"], fields["length"], fields["data"].hex())


def describe_reply(fields):
    """One line for a packet the unit sent, with its data read per command."""
    command = fields["command"]
    data = fields["data"]
    extra = ""
    if command == NUMBERS["REQUEST_SLAVE_ID"] and len(data) >= 1:
        extra = " id=%d unit_tag=%04x" % (data[0], fields["tag"])
    elif command == NUMBERS["SLAVE_ACK"] and len(data) >= 5:
        extra = " slave=%d acked=%s" % (data[0], command_name(int.from_bytes(data[1:5], "little")))
    elif command == NUMBERS["SLAVE_RETURN_DATA"] and len(data) >= 9:
        extra = " slave=%d answers=%s type=%d" % (data[0], command_name(int.from_bytes(data[1:5], "little")),
                                                  int.from_bytes(data[5:9], "little"))
        if len(data) >= 17:
            extra += " size=%d code=%d" % (int.from_bytes(data[9:13], "little"), int.from_bytes(data[13:17], "little"))
        if len(data) >= 21 and int.from_bytes(data[5:9], "little") == 2:
            extra += " value=%d" % int.from_bytes(data[17:21], "little")
    elif command in REPORTS and len(data) >= 3:
        extra = " slave=%d unit_tag=%04x" % (data[0], int.from_bytes(data[1:3], "little"))
        words = [int.from_bytes(data[at:at + 4], "little") for at in range(3, len(data) - 3, 4)]
        if command == NUMBERS["BATCH_PROGRESS"] and len(words) >= 3:
            extra += " runs=%s number=%d of=%d" % (command_name(words[0]), words[1], words[2])
        elif words:
            extra += " percent=%d" % words[0]
    return "%s %s%s" % (command_name(command), describe(fields), extra)


# The reports the unit sends on its own: unit ID, its tag, then words.
REPORTS = (NUMBERS["CLIP_PROGRESS"], NUMBERS["ARCHIVER_PROGRESS"], NUMBERS["BATCH_PROGRESS"])


class Client:
    """One UDP socket of the controller side, bound to address:reply_port."""

    def __init__(self, address, reply_port, unit, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((address, reply_port))
        self.unit = (unit, port)

    def send(self, packet):
        self.sock.sendto(packet, self.unit)

    def receive(self, timeout):
        """(fields or None on a bad packet, sender, raw) or None on time out."""
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            return None
        raw, sender = self.sock.recvfrom(65536)
        try:
            return decode(raw), sender, raw
        except PacketError:
            return None, sender, raw


def reply_line(got):
    fields, sender, raw = got
    where = "%s:%d" % sender
    if fields is None:
        return "from %s BAD %s" % (where, raw.hex())
    return "from %s %s" % (where, describe_reply(fields))


def parse_fields(words):
    values = {"dest": 0xFF, "tag": 0, "flags": 0, "data": b"", "version": VERSION}
    for word in words:
        key, _, value = word.partition("=")
        if key in ("dest", "tag", "flags"):
            values[key] = int(value, 0)
        elif key == "data":
            values["data"] = bytes.fromhex(value)
        elif key == "version":
            version = tuple(int(v) for v in value.split("."))
            if len(version) != 3:
                raise PacketError("version: major.minor.build")
            values["version"] = version
        else:
            raise PacketError("unknown field: %s" % word)
    return values


def run_script(lines, args, out):
    clients = {}
    for number, line in enumerate(lines, 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        step, rest = words[0], words[1:]
        try:
            if step == "client":
                clients[rest[0]] = Client(rest[1], args.reply_port, args.unit, args.port)
            elif step == "send":
                v = parse_fields(rest[2:])
                clients[rest[0]].send(encode(command_number(rest[1]), v["data"], dest=v["dest"], flags=v["flags"],
                                             tag=v["tag"], version=v["version"]))
            elif step == "raw":
                clients[rest[0]].send(bytes.fromhex(rest[1]))
            elif step == "recv":
                got = clients[rest[0]].receive(float(rest[1]) if len(rest) > 1 else args.timeout)
                print("%s %s" % (rest[0], reply_line(got) if got else "none"), file=out, flush=True)
            elif step == "status":
                # The next SLAVE_STATUS, decoded: one line a field.
                wait = float(rest[1]) if len(rest) > 1 else args.timeout
                while True:
                    got = clients[rest[0]].receive(wait)
                    if not got:
                        print("%s none" % rest[0], file=out, flush=True)
                        break
                    if got[0] and got[0]["command"] == NUMBERS["SLAVE_STATUS"]:
                        print("%s flags: %02x" % (rest[0], got[0]["flags"]), file=out, flush=True)
                        for text in status_lines(decode_status(got[0])):
                            print("%s %s" % (rest[0], text), file=out, flush=True)
                        break
                    print("%s %s" % (rest[0], reply_line(got)), file=out, flush=True)
            elif step == "pending":
                got = clients[rest[0]].receive(0)
                if not got:
                    print("%s none" % rest[0], file=out, flush=True)
                while got:
                    print("%s %s" % (rest[0], reply_line(got)), file=out, flush=True)
                    got = clients[rest[0]].receive(0)
            else:
                raise PacketError("unknown step: %s" % step)
        except (IndexError, KeyError) as e:
            raise PacketError("line %d: %s: %s" % (number, line.strip(), e))


def scan(client, timeout):
    """SCAN_ALL_SLAVES; the (id, tag) of the first REQUEST_SLAVE_ID, or None."""
    client.send(encode(NUMBERS["SCAN_ALL_SLAVES"]))
    while True:
        got = client.receive(timeout)
        if not got:
            return None
        print(reply_line(got), flush=True)
        fields = got[0]
        if fields and fields["command"] == NUMBERS["REQUEST_SLAVE_ID"] and fields["data"]:
            return fields["data"][0], fields["tag"]


def network(args):
    client = Client(args.bind, args.reply_port, args.unit, args.port)
    if args.action == "listen":
        while True:
            got = client.receive(args.timeout)
            if not got:
                return 0
            print(reply_line(got), flush=True)
    if args.action == "send":
        v = parse_fields(["dest=%s" % args.dest, "tag=%s" % args.tag, "flags=%s" % args.flags, "data=" + args.data,
                          "version=" + args.version])
        client.send(encode(command_number(args.command), v["data"], dest=v["dest"], flags=v["flags"], tag=v["tag"],
                           version=v["version"]))
        replies = 0
        while True:
            got = client.receive(args.timeout)
            if not got:
                return 0 if replies or not (v["flags"] & 3) else 1
            replies += 1
            print(reply_line(got), flush=True)
    found = scan(client, args.timeout)
    if found is None:
        print("netremote: no REQUEST_SLAVE_ID within %.1f s" % args.timeout, file=sys.stderr)
        return 1
    if args.action == "scan":
        return 0
    unit_id, tag = found
    dest = (1 << (unit_id - 1)) if 1 <= unit_id <= 7 else 0xFF
    command = NUMBERS["GRANT_SLAVE_ID" if args.action == "grant" else "DUPLICATE_SLAVE_ID"]
    client.send(encode(command, dest=dest, tag=tag))
    while True:
        got = client.receive(args.timeout)
        if not got:
            print("netremote: no acknowledgement within %.1f s" % args.timeout, file=sys.stderr)
            return 1
        print(reply_line(got), flush=True)
        if got[0] and got[0]["command"] == NUMBERS["SLAVE_ACK"]:
            return 0


# The transport and track keys: name, command and how the argument becomes
# the data bytes (None: no argument).
def _byte(text):
    value = int(text, 0)
    if not 0 <= value <= 255:
        raise PacketError("%s: a byte is 0 to 255" % text)
    return bytes([value])


def track_mask(text):
    """Two 24-bit words of the tracks listed (1 to 48); 'none' for no track."""
    words = [0, 0]
    if text.strip().lower() not in ("none", "0", ""):
        for part in text.split(","):
            track = int(part, 0)
            if not 1 <= track <= 48:
                raise PacketError("track %d: tracks are 1 to 48" % track)
            words[(track - 1) // 24] |= 1 << ((track - 1) % 24)
    return words[0].to_bytes(3, "little") + words[1].to_bytes(3, "little")


KEYS = {
    "play": ("PLAY", None), "stop": ("STOP", None), "rewind": ("REWIND", None),
    "ffwd": ("FAST_FORWARD", None), "record": ("RECORD", None), "arm": ("TRACK_ARM", _byte),
    "arm-tracks": ("ARM_TRACKS", track_mask), "mute": ("MUTE_AUDIO", _byte), "unmute": ("UNMUTE_AUDIO", _byte),
    "solo-tracks": ("SET_SOLO_TRACKS", track_mask), "track-solo": ("TRACK_SOLO", _byte),
}
LIST_TYPES = (5, 9, 10, 11)


def _word(text):
    return (int(text, 0) & 0xFFFFFFFF).to_bytes(4, "little")


def _text(text):
    raw = text.encode("latin-1")
    if not 1 <= len(raw) <= 16:
        raise PacketError("%r: a name is 1 to 16 characters" % text)
    return bytes([len(raw)]) + raw


def _track(text):
    track = int(text, 0)
    if not 0 <= track <= 255:
        raise PacketError("track %s: a byte" % text)
    return bytes([track])


# The project and track-name commands: name, command and how the arguments
# become the data bytes.
PROJECT_COMMANDS = {
    "new-project": ("NEW_PROJECT", lambda args: b""),
    "goto-project": ("GOTO_PROJECT", lambda args: _word(args[0])),
    "name-project": ("NAME_PROJECT", lambda args: _word(args[0]) + _text(" ".join(args[1:]))),
    "name-track": ("NAME_TRACK", lambda args: _track(args[0]) + _text(" ".join(args[1:]))),
    "name-tracks": ("NAME_TRACKS", lambda args: b"".join(
        _track(a.partition("=")[0]) + _text(a.partition("=")[2]) for a in args)),
    "delete-project": ("DELETE_PROJECT", lambda args: _word(args[0])),
}


def _clock(args):
    """Three words from 'H:M:S' or 'H M S' (or 'Y M D', 'Y-M-D')."""
    parts = " ".join(args).replace(":", " ").replace("-", " ").split()
    if len(parts) > 3:
        raise PacketError("%s: at most three values" % " ".join(args))
    return b"".join(_word(p) for p in parts)


def _format(text):
    """16 and 24 are the word sizes (formats 0 and 2); any other number is
    sent as it stands."""
    value = int(text, 0)
    return {16: 0, 24: 2}.get(value, value)


def track_ranges(text):
    """Two 24-bit words of the tracks listed as 1-8,12 (1 to 48)."""
    words = [0, 0]
    if text.strip().lower() not in ("none", "0", ""):
        for part in text.split(","):
            first, _, last = part.partition("-")
            for track in range(int(first, 0), int(last or first, 0) + 1):
                if not 1 <= track <= 48:
                    raise PacketError("track %d: tracks are 1 to 48" % track)
                words[(track - 1) // 24] |= 1 << ((track - 1) % 24)
    return words[0].to_bytes(3, "little") + words[1].to_bytes(3, "little")


# The digital inputs by name, as DIG_IN_FORMAT numbers them.
DIGITAL_INPUTS = {"tdif": 0, "adat": 1, "aes-multi": 2, "spdif": 3, "aes": 4, "none": 5, "madi": 6}


def _dig_in(args):
    """The input (a name or a number), then for TDIF the bank (0 tracks 1-8,
    1 tracks 9-16, 2 tracks 17-24) when given."""
    if not args:
        return b""
    value = DIGITAL_INPUTS.get(args[0].lower())
    if value is None:
        value = int(args[0], 0)
    return bytes([value & 0xFF]) + b"".join(_byte(a) for a in args[1:2])


# The machine settings commands: name, command and how the arguments become
# the data bytes. shutdown, mount and unmount answer once the unit's own
# sequence has ended: give them a longer --timeout.
SETTINGS_COMMANDS = {
    "set-time": ("SET_TIME", _clock),
    "set-date": ("SET_DATE", _clock),
    "shutdown": ("SHUTDOWN", lambda args: b""),
    "erase-all": ("ERASE_ALL_DISKS", lambda args: b""),
    "mount": ("MOUNT_DISK", lambda args: b""),
    "unmount": ("UNMOUNT_DISK", lambda args: b""),
    "rate": ("SET_PARAMETER", lambda args: b"\x00" + b"".join(_word(a) for a in args[:1])),
    "format": ("SET_PARAMETER", lambda args: b"\x01" + b"".join(_word(str(_format(a))) for a in args[:1])),
    "route-input": ("ROUTE_INPUT", lambda args: b"".join(_byte(a) for a in args)),
    "route-output": ("ROUTE_OUTPUT", lambda args: b"".join(_byte(a) for a in args)),
    "auto-input": ("AUTO_INPUT", lambda args: b"".join(_byte(a) for a in args[:1])),
    "dig-in": ("DIG_IN_FORMAT", _dig_in),
    "dig-in-tracks": ("DIG_IN_TRACKS", lambda args: track_ranges(args[0]) if args else b""),
}


def batch_packet(item):
    """One command of a batch: a key or project command, its arguments after
    colons (name-track:1:Kick), or a command name or number."""
    name, *rest = item.split(":")
    if name in KEYS:
        command, convert = KEYS[name]
        return NUMBERS[command], convert(rest[0]) if convert else b""
    if name in PROJECT_COMMANDS:
        command, build = PROJECT_COMMANDS[name]
        return NUMBERS[command], build(rest)
    if name in SETTINGS_COMMANDS:
        command, build = SETTINGS_COMMANDS[name]
        return NUMBERS[command], build(rest)
    return command_number(name), bytes.fromhex(rest[0]) if rest else b""


def answer_of(fields):
    """(command answered, code) of a SLAVE_RETURN_DATA, or None."""
    if not fields or fields["command"] != NUMBERS["SLAVE_RETURN_DATA"] or len(fields["data"]) < 17:
        return None
    data = fields["data"]
    return int.from_bytes(data[1:5], "little"), int.from_bytes(data[13:17], "little")


def batch(args):
    """NEW_BATCH, the commands (each asking for return data), BATCH_COMPLETE
    and RUN_BATCH; prints every packet until each command has reported its
    progress and its reply, or --timeout passes without a packet."""
    client = Client(args.bind, args.reply_port, args.unit, args.port)
    dest = int(args.dest, 0)
    packets = [batch_packet(item) for item in args.commands]
    if len(packets) > 512:
        print("netremote: a batch holds at most 512 commands; the unit refuses the rest", file=sys.stderr)
    client.send(encode(NUMBERS["NEW_BATCH"], dest=dest))
    for command, data in packets:
        client.send(encode(command, data, dest=dest, flags=2))
    client.send(encode(NUMBERS["BATCH_COMPLETE"], dest=dest))
    client.send(encode(NUMBERS["RUN_BATCH"], dest=dest))
    progress = replies = 0
    running = False
    refused = False
    while not (running and progress == len(packets) and replies >= len(packets)):
        got = client.receive(args.timeout)
        if not got:
            print("netremote: the batch did not finish within %.1f s of quiet" % args.timeout, file=sys.stderr)
            return 1
        print(reply_line(got), flush=True)
        fields = got[0]
        answer = answer_of(fields)
        if answer and answer[0] in (NUMBERS["NEW_BATCH"], NUMBERS["BATCH_COMPLETE"], NUMBERS["RUN_BATCH"]):
            refused = refused or answer[1] != 0
            running = running or answer[0] == NUMBERS["RUN_BATCH"]
            if refused:
                print("netremote: the unit refused the batch (88)", file=sys.stderr)
                return 1
        elif answer and running:
            replies += 1
        elif fields and fields["command"] == NUMBERS["BATCH_PROGRESS"]:
            progress += 1
        if not packets and running:
            return 0
    return 0


def single(args, command, data):
    """Sends one command asking for return data; prints its reply."""
    client = Client(args.bind, args.reply_port, args.unit, args.port)
    client.send(encode(command, data, dest=int(args.dest, 0), flags=2))
    while True:
        got = client.receive(args.timeout)
        if not got:
            print("netremote: no reply within %.1f s" % args.timeout, file=sys.stderr)
            return 1
        print(reply_line(got), flush=True)
        answer = answer_of(got[0])
        if answer and answer[0] == command:
            if command == NUMBERS["NEW_PROJECT"] and len(got[0]["data"]) >= 21:
                print("project %d" % int.from_bytes(got[0]["data"][17:21], "little"), flush=True)
            return 0 if answer[1] == 0 else 3


def key(args):
    """Sends one transport or track key; prints the reply asked for."""
    name, convert = KEYS[args.action]
    data = convert(args.value) if convert else b""
    flags = (1 if args.ack else 0) | (2 if args.ret else 0)
    client = Client(args.bind, args.reply_port, args.unit, args.port)
    client.send(encode(NUMBERS[name], data, dest=int(args.dest, 0), flags=flags))
    if not flags:
        return 0
    # Return data wins when both are asked for.
    wanted = NUMBERS["SLAVE_RETURN_DATA"] if args.ret else NUMBERS["SLAVE_ACK"]
    while True:
        got = client.receive(args.timeout)
        if not got:
            print("netremote: no reply within %.1f s" % args.timeout, file=sys.stderr)
            return 1
        print(reply_line(got), flush=True)
        fields = got[0]
        if fields and fields["command"] == wanted and fields["data"][1:5] == NUMBERS[name].to_bytes(4, "little"):
            return 0


# ---- the unit's status ------------------------------------------------------------------------

STATES = {0: "stopped", 1: "play", 2: "record", 3: "wind", 4: "scrub", 5: "jog"}
STATUSES = {1: "nothing new", 2: "command in progress", 3: "command done", 4: "command failed",
            5: "wait for slaves done"}
ROLES = {0: "serial link off", 1: "serial link slave", 3: "serial link master"}
POLL_BLOCKS = (("names", 0x20), ("lcd", 0x10), ("lights", 0x08), ("meters", 0x04))
STATUS_FIXED = 62  # bytes of the fixed fields
MASK_FIELDS = ("armed", "recording", "soloed", "edit")


def _u(data, at, n):
    return int.from_bytes(data[at:at + n], "little")


def decode_status(fields):
    """The fields of a SLAVE_STATUS packet, in the unit's order; PacketError
    when the data is short of what its flags announce."""
    data, flags = fields["data"], fields["flags"]
    if fields["command"] != NUMBERS["SLAVE_STATUS"]:
        raise PacketError("not a SLAVE_STATUS: %s" % command_name(fields["command"]))
    if len(data) < STATUS_FIXED:
        raise PacketError("SLAVE_STATUS of %d data bytes: the fixed fields take %d" % (len(data), STATUS_FIXED))
    st = {
        "unit_id": data[0], "unit_tag": _u(data, 1, 2), "status": data[3], "role": data[4], "state": data[5],
        "position": _u(data, 6, 4), "project": _u(data, 10, 4), "project_name": data[14:30].decode("latin-1"),
        "tracks": data[30], "record_time": _u(data, 31, 4), "flags": flags,
    }
    at = 35
    for name in MASK_FIELDS:
        st[name] = _u(data, at, 3) | (_u(data, at + 3, 3) << 24)
        at += 6
    st["muted"] = _u(data, at, 3)
    at += 3
    if flags & 0x20:
        if len(data) < at + 384:
            raise PacketError("the track names are cut short")
        st["names"] = [data[at + 16 * i:at + 16 * i + 16].decode("latin-1") for i in range(24)]
        at += 384
    if flags & 0x10:
        if len(data) < at + 32:
            raise PacketError("the LCD lines are cut short")
        st["lcd"] = (data[at:at + 16].decode("latin-1"), data[at + 16:at + 32].decode("latin-1"))
        at += 32
    meters = 48 if flags & 0x04 else 0
    if flags & 0x08:
        if len(data) < at + meters:
            raise PacketError("the lights are cut short")
        st["lights"] = bytes(data[at:len(data) - meters])
        at = len(data) - meters
    if flags & 0x04:
        if len(data) < at + 48:
            raise PacketError("the meters are cut short")
        st["power"] = list(data[at:at + 24])
        st["peak"] = list(data[at + 24:at + 48])
        at += 48
    if at != len(data):
        raise PacketError("%d data bytes after the blocks the flags announce" % (len(data) - at))
    return st


def tracks_text(mask):
    tracks = [str(t + 1) for t in range(48) if mask >> t & 1]
    return ",".join(tracks) if tracks else "-"


def status_lines(st):
    """The status as lines "field: value", in the answer's order."""
    lines = [
        "unit_id: %d" % st["unit_id"], "unit_tag: %04x" % st["unit_tag"],
        "status: %d (%s)" % (st["status"], STATUSES.get(st["status"], "?")),
        "role: %d (%s)" % (st["role"], ROLES.get(st["role"], "?")),
        "state: %d (%s)" % (st["state"], STATES.get(st["state"], "?")),
        "position: %d" % st["position"], "project: %d" % st["project"],
        "project_name: \"%s\"" % st["project_name"], "tracks: %d" % st["tracks"],
        "record_time: %d" % st["record_time"],
    ]
    lines += ["%s: %s" % (name, tracks_text(st[name])) for name in MASK_FIELDS]
    lines.append("muted: %s" % tracks_text(st["muted"]))
    if "names" in st:
        lines += ["name %d: \"%s\"" % (i + 1, n) for i, n in enumerate(st["names"])]
    if "lcd" in st:
        lines += ["lcd 1: \"%s\"" % st["lcd"][0], "lcd 2: \"%s\"" % st["lcd"][1]]
    if "lights" in st:
        lines.append("lights: %s" % (st["lights"].hex() or "-"))
    if "power" in st:
        lines.append("power: %s" % " ".join(str(v) for v in st["power"]))
        lines.append("peak: %s" % " ".join(str(v) for v in st["peak"]))
    return lines


def poll_once(client, flags, dest, timeout):
    """Sends one POLL_SLAVES; the decoded SLAVE_STATUS, or None on time out.
    Other packets that arrive meanwhile are printed."""
    client.send(encode(NUMBERS["POLL_SLAVES"], dest=dest, flags=flags))
    while True:
        got = client.receive(timeout)
        if not got:
            return None
        fields = got[0]
        if fields and fields["command"] == NUMBERS["SLAVE_STATUS"]:
            return decode_status(fields)
        print(reply_line(got), flush=True)


def poll_flags(args):
    flags = 0
    for name, bit in POLL_BLOCKS:
        if getattr(args, name, False):
            flags |= bit
    return flags


def poll(args):
    client = Client(args.bind, args.reply_port, args.unit, args.port)
    st = poll_once(client, poll_flags(args), int(args.dest, 0), args.timeout)
    if st is None:
        print("netremote: no SLAVE_STATUS within %.1f s" % args.timeout, file=sys.stderr)
        return 1
    for line in status_lines(st):
        print(line, flush=True)
    return 0


def watch(args):
    """Polls every --interval seconds; prints the first answer whole, then
    only the lines that changed."""
    import time
    client = Client(args.bind, args.reply_port, args.unit, args.port)
    before = {}
    n = 0
    while args.count == 0 or n < args.count:
        st = poll_once(client, poll_flags(args), int(args.dest, 0), args.timeout)
        n += 1
        if st is None:
            print("netremote: no SLAVE_STATUS within %.1f s" % args.timeout, file=sys.stderr)
            return 1
        now = {}
        for line in status_lines(st):
            key, _, value = line.partition(": ")
            now[key] = value
        for key, value in now.items():
            if before.get(key) != value:
                print("%.1f %s: %s" % (time.monotonic(), key, value), flush=True)
        before = now
        time.sleep(args.interval)
    return 0


def wait_for_slaves(args):
    client = Client(args.bind, args.reply_port, args.unit, args.port)
    dest = int(args.dest, 0)
    client.send(encode(NUMBERS["WAIT_FOR_SLAVES"], dest=dest, flags=1))
    import time
    end = time.monotonic() + args.timeout
    while time.monotonic() < end:
        st = poll_once(client, 0, dest, args.timeout)
        if st is None:
            break
        if st["status"] == 5:
            print("wait-for-slaves: done (status 5)", flush=True)
            return 0
        time.sleep(0.1)
    print("netremote: the unit did not report WAIT_FOR_SLAVES done within %.1f s" % args.timeout, file=sys.stderr)
    return 1


def link(args):
    """ROVAZURIZ switches the serial link over: sent only when the role the
    unit reports differs from the one asked for."""
    client = Client(args.bind, args.reply_port, args.unit, args.port)
    dest = int(args.dest, 0)
    st = poll_once(client, 0, dest, args.timeout)
    if st is None:
        print("netremote: no SLAVE_STATUS within %.1f s" % args.timeout, file=sys.stderr)
        return 1
    want_on = args.state == "on"
    if (st["role"] != 0) == want_on:
        print("link: already %s (role %d, %s)" % (args.state, st["role"], ROLES.get(st["role"], "?")), flush=True)
        return 0
    client.send(encode(NUMBERS["ROVAZURIZ"], dest=dest, flags=2))
    # The unit configures its serial slaves before it answers.
    while True:
        got = client.receive(max(args.timeout, 30.0))
        if not got:
            print("netremote: no reply to ROVAZURIZ", file=sys.stderr)
            return 1
        print(reply_line(got), flush=True)
        answer = answer_of(got[0])
        if answer and answer[0] == NUMBERS["ROVAZURIZ"]:
            break
    st = poll_once(client, 0x10, dest, args.timeout)
    if st is None:
        return 1
    print("role: %d (%s)" % (st["role"], ROLES.get(st["role"], "?")), flush=True)
    print("lcd 1: \"%s\"" % st["lcd"][0], flush=True)
    print("lcd 2: \"%s\"" % st["lcd"][1], flush=True)
    return 0 if (st["role"] != 0) == want_on else 3


BURST_PACKETS = 5000
BURST_FILL = 1461


def bandwidth(args):
    import time
    client = Client(args.bind, args.reply_port, args.unit, args.port)
    client.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, args.rcvbuf)
    dest = int(args.dest, 0)
    # To the unit: packets 1 to N of N, with filler; the unit acknowledges
    # the last one.
    total = args.packets
    filler = bytes(range(256)) * 4
    start = time.monotonic()
    for n in range(1, total + 1):
        client.send(encode(NUMBERS["BANDWIDTH_TEST"], n.to_bytes(4, "little") + total.to_bytes(4, "little") + filler,
                           dest=dest))
    acked = False
    while not acked:
        got = client.receive(args.timeout)
        if not got:
            break
        fields = got[0]
        acked = bool(fields and fields["command"] == NUMBERS["SLAVE_ACK"] and
                     fields["data"][1:5] == NUMBERS["BANDWIDTH_TEST"].to_bytes(4, "little"))
    seconds = time.monotonic() - start
    print("bandwidth-test: %d packets to the unit, %s after %.3f s" % (
        total, "acknowledged" if acked else "not acknowledged", seconds), flush=True)
    # From the unit: the burst, checked packet by packet.
    client.send(encode(NUMBERS["BANDWIDTH_TEST2"], dest=dest))
    start = time.monotonic()
    seen, bad, polls_sent, polls_answered = set(), 0, 0, 0
    previous, out_of_order = 0, 0
    last = start
    while len(seen) < BURST_PACKETS:
        if args.poll_every and len(seen) // args.poll_every >= polls_sent:
            client.send(encode(NUMBERS["POLL_SLAVES"], dest=dest))
            polls_sent += 1
        got = client.receive(args.timeout)
        if not got:
            break
        fields = got[0]
        if fields and fields["command"] == NUMBERS["SLAVE_STATUS"]:
            polls_answered += 1
            continue
        if not fields or fields["command"] != NUMBERS["BANDWIDTH_TEST2"]:
            continue
        data = fields["data"]
        n = _u(data, 0, 4)
        if (len(data) + HEADER + 1 != 1485 or _u(data, 4, 4) != BURST_PACKETS or data[8:] != b"a" * BURST_FILL
                or not 1 <= n <= BURST_PACKETS):
            bad += 1
            continue
        seen.add(n)
        out_of_order += n < previous
        previous = n
        last = time.monotonic()
    # Answers to the last polls may still be on their way.
    while polls_answered < polls_sent:
        got = client.receive(args.timeout)
        if not got:
            break
        if got[0] and got[0]["command"] == NUMBERS["SLAVE_STATUS"]:
            polls_answered += 1
    seconds = max(last - start, 1e-9)
    print("bandwidth-test2: %d of %d packets of 1485 bytes in %.3f s (%.1f MB/s), %d bad, numbers %s, %s" % (
        len(seen), BURST_PACKETS, seconds, len(seen) * 1485 / seconds / 1e6, bad,
        "1 to %d" % BURST_PACKETS if len(seen) == BURST_PACKETS else "with gaps",
        "in order" if not out_of_order else "%d out of order" % out_of_order), flush=True)
    if polls_sent:
        print("polls during the burst: %d sent, %d answered" % (polls_sent, polls_answered), flush=True)
    return 0 if acked and len(seen) == BURST_PACKETS and not bad else 1


def list_packet(fields):
    """(header words, entries) of one list packet: the header's seven words
    (data size, reply code, third word, entries here, total entries, packet
    number, packets) and the (type, bytes) of each entry."""
    data = fields["data"]
    if len(data) < 9 + 28:
        raise PacketError("a list packet of %d data bytes" % len(data))
    header = [int.from_bytes(data[9 + 4 * i:13 + 4 * i], "little") for i in range(7)]
    entries, at = [], 9 + 28
    for _ in range(header[3]):
        if at + 8 > len(data):
            raise PacketError("packet %d: entry past the data" % header[5])
        kind = int.from_bytes(data[at:at + 4], "little")
        length = int.from_bytes(data[at + 4:at + 8], "little")
        if at + 8 + length > len(data):
            raise PacketError("packet %d: entry of %d bytes past the data" % (header[5], length))
        entries.append((kind, data[at + 8:at + 8 + length]))
        at += 8 + length
    if sum(8 + len(b) for _, b in entries) != header[0]:
        raise PacketError("packet %d: data size %d, entries %d" % (header[5], header[0],
                                                                  sum(8 + len(b) for _, b in entries)))
    return header, entries


def reassemble(packets):
    """The entries of one list reply from its packets in any order."""
    parts = {}
    total = count = None
    for fields in packets:
        if fields["command"] != NUMBERS["SLAVE_RETURN_DATA"]:
            continue
        if int.from_bytes(fields["data"][5:9], "little") not in LIST_TYPES:
            continue
        header, entries = list_packet(fields)
        if (total, count) != (None, None) and (total, count) != (header[4], header[6]):
            raise PacketError("packet %d announces %d entries in %d packets, not %d in %d" % (
                header[5], header[4], header[6], total, count))
        total, count = header[4], header[6]
        if header[5] in parts:
            raise PacketError("packet %d twice" % header[5])
        parts[header[5]] = entries
    if count is None:
        raise PacketError("no list packet")
    if sorted(parts) != list(range(1, count + 1)):
        raise PacketError("packets %s of %d" % (sorted(parts), count))
    entries = [e for n in range(1, count + 1) for e in parts[n]]
    if len(entries) != total:
        raise PacketError("%d entries, %d announced" % (len(entries), total))
    return entries


def entry_text(data):
    if not data:
        return "-"
    if all(32 < b < 127 for b in data):
        return data.decode("ascii")
    return "hex:" + data.hex()


def corpus_cases():
    """(name, command, data, flags, dest, tag): every command with data of 0,
    1, 255 and 1474 bytes, and every flag byte once."""
    sizes = (0, 1, 255, MAX_DATA)
    n = 0
    for command in range(len(COMMANDS)):
        for size in sizes:
            data = bytes((command * 7 + i * 13 + 1) & 0xFF for i in range(size))
            yield ("c%02d_s%04d" % (command, size), command, data, (n * 37) & 0xFF, 1 << (n % 7), 0x1000 + n)
            n += 1
    for flags in range(256):
        yield ("f%03d" % flags, flags % len(COMMANDS), bytes([flags]), flags, 0xFF, flags)


def write_corpus(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "manifest.txt"), "w") as manifest:
        for name, command, data, flags, dest, tag in corpus_cases():
            packet = encode(command, data, dest=dest, flags=flags, tag=tag)
            with open(os.path.join(folder, name + ".pkt"), "wb") as out:
                out.write(packet)
            manifest.write("%s %d %d %d %d %d %d %d %d %s\n" % (
                name, dest, command, VERSION[0], VERSION[1], VERSION[2], tag, flags, len(data) + 1,
                data.hex() or "-"))


def check_dir(folder):
    bad = 0
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".pkt"):
            continue
        with open(os.path.join(folder, name), "rb") as f:
            packet = f.read()
        try:
            d = decode(packet)
        except PacketError as e:
            print("%s BAD %s" % (name[:-4], e))
            bad += 1
            continue
        print("%s %d %d %d %d %d %d %d %d %s" % (
            name[:-4], d["dest"], d["command"], d["major"], d["minor"], d["build"], d["tag"], d["flags"],
            d["length"], d["data"].hex() or "-"))
    return 1 if bad else 0


def main(argv):
    parser = argparse.ArgumentParser(description="network remote test client")
    sub = parser.add_subparsers(dest="action", required=True)
    enc = sub.add_parser("encode", help="print the bytes of one packet in hex")
    enc.add_argument("command", help="a command name (PLAY) or number")
    enc.add_argument("--dest", type=lambda s: int(s, 0), default=0xFF, help="DestID (0xFF: every unit)")
    enc.add_argument("--flags", type=lambda s: int(s, 0), default=0)
    enc.add_argument("--tag", type=lambda s: int(s, 0), default=0)
    enc.add_argument("--version", default="1.10.0", help="major.minor.build")
    enc.add_argument("--data", default="", help="data bytes in hex")
    dec = sub.add_parser("decode", help="check one packet (hex) and print its fields")
    dec.add_argument("hex")
    cor = sub.add_parser("corpus", help="write a covering set of packets into a folder")
    cor.add_argument("folder")
    chk = sub.add_parser("check-dir", help="decode every .pkt file of a folder")
    chk.add_argument("folder")
    def where(p):
        p.add_argument("--unit", default="127.0.0.1", help="the unit's address")
        p.add_argument("--port", type=int, default=8934, help="the port the unit hears on")
        p.add_argument("--bind", default="127.0.0.2", help="this client's address")
        p.add_argument("--reply-port", type=int, default=8932, help="the port the unit answers to")
        p.add_argument("--timeout", type=float, default=2.0, help="seconds to wait for a reply")
    for name, text in (("scan", "find the unit: SCAN_ALL_SLAVES"), ("grant", "scan and grant the unit's ID"),
                       ("duplicate", "scan and call the unit's ID a duplicate"),
                       ("listen", "print every packet that arrives")):
        where(sub.add_parser(name, help=text))
    for name, (command, convert) in KEYS.items():
        k = sub.add_parser(name, help=command)
        if convert:
            k.add_argument("value")
        k.add_argument("--ack", action="store_true", help="ask for the SLAVE_ACK and print it")
        k.add_argument("--return", dest="ret", action="store_true", help="ask for the return data and print it")
        k.add_argument("--dest", default="0xff")
        where(k)
    for name, (command, _) in list(PROJECT_COMMANDS.items()) + list(SETTINGS_COMMANDS.items()):
        p = sub.add_parser(name, help=command)
        p.add_argument("values", nargs="*", help="numbers, names (track=name), tracks (1-8,12)")
        p.add_argument("--dest", default="0xff")
        where(p)
    bat = sub.add_parser("batch", help="run commands as one batch (play stop name-track:1:Kick)")
    bat.add_argument("commands", nargs="*")
    bat.add_argument("--dest", default="0xff")
    where(bat)
    abt = sub.add_parser("abort-batch", help="ABORT_BATCH")
    abt.add_argument("--dest", default="0xff")
    where(abt)
    ras = sub.add_parser("reassemble", help="put a list reply saved as DIR/*.pkt back together")
    ras.add_argument("folder")
    snd = sub.add_parser("send", help="send one packet and print the replies")
    snd.add_argument("command")
    snd.add_argument("bytes", nargs="?", default=None, help="data bytes in hex (as --data)")
    snd.add_argument("--dest", default="0xff")
    snd.add_argument("--flags", default="0")
    snd.add_argument("--tag", default="0")
    snd.add_argument("--version", default="1.10.0")
    snd.add_argument("--data", default="")
    where(snd)
    pol = sub.add_parser("poll", help="the unit's status (POLL_SLAVES)")
    wat = sub.add_parser("watch", help="poll again and again; print what changed")
    wat.add_argument("--interval", type=float, default=0.5, help="seconds between polls")
    wat.add_argument("--count", type=int, default=0, help="polls to send (0: until interrupted)")
    for p in (pol, wat):
        for name, bit in POLL_BLOCKS:
            p.add_argument("--" + name, action="store_true", help="ask for the %s block (0x%02x)" % (name, bit))
        p.add_argument("--dest", default="0xff")
        where(p)
    wfs = sub.add_parser("wait-for-slaves", help="WAIT_FOR_SLAVES, then poll for its end")
    wfs.add_argument("--dest", default="0xff")
    where(wfs)
    lnk = sub.add_parser("link", help="ROVAZURIZ: the serial link on (as master) or off")
    lnk.add_argument("state", choices=("on", "off"))
    lnk.add_argument("--dest", default="0xff")
    where(lnk)
    bwt = sub.add_parser("bandwidth", help="BANDWIDTH_TEST, then BANDWIDTH_TEST2")
    bwt.add_argument("--packets", type=int, default=100, help="packets of BANDWIDTH_TEST")
    bwt.add_argument("--poll-every", type=int, default=0, help="a poll after every N burst packets (0: none)")
    bwt.add_argument("--rcvbuf", type=int, default=8 << 20, help="receive buffer asked for (bytes)")
    bwt.add_argument("--dest", default="0xff")
    where(bwt)
    run = sub.add_parser("run", help="run a script of steps")
    run.add_argument("steps", help="the script, '-' for standard input")
    where(run)
    args = parser.parse_args(argv)
    try:
        if args.action == "send" and args.bytes is not None:
            args.data = args.bytes
        if args.action in ("scan", "grant", "duplicate", "listen", "send"):
            return network(args)
        if args.action in KEYS:
            return key(args)
        if args.action in PROJECT_COMMANDS:
            command, build = PROJECT_COMMANDS[args.action]
            return single(args, NUMBERS[command], build(args.values))
        if args.action in SETTINGS_COMMANDS:
            command, build = SETTINGS_COMMANDS[args.action]
            return single(args, NUMBERS[command], build(args.values))
        if args.action == "batch":
            return batch(args)
        if args.action == "poll":
            return poll(args)
        if args.action == "watch":
            return watch(args)
        if args.action == "wait-for-slaves":
            return wait_for_slaves(args)
        if args.action == "link":
            return link(args)
        if args.action == "bandwidth":
            return bandwidth(args)
        if args.action == "abort-batch":
            return single(args, NUMBERS["ABORT_BATCH"], b"")
        if args.action == "reassemble":
            packets = []
            for name in sorted(os.listdir(args.folder)):
                if name.endswith(".pkt"):
                    with open(os.path.join(args.folder, name), "rb") as f:
                        packets.append(decode(f.read()))
            for number, (kind, data) in enumerate(reassemble(packets), 1):
                print("entry %d type=%d length=%d %s" % (number, kind, len(data), entry_text(data)))
            return 0
        if args.action == "run":
            if args.steps == "-":
                run_script(sys.stdin.readlines(), args, sys.stdout)
            else:
                with open(args.steps) as f:
                    run_script(f.readlines(), args, sys.stdout)
            return 0
        if args.action == "encode":
            version = tuple(int(v) for v in args.version.split("."))
            if len(version) != 3:
                raise PacketError("version: major.minor.build")
            packet = encode(command_number(args.command), bytes.fromhex(args.data), dest=args.dest,
                            flags=args.flags, tag=args.tag, version=version)
            print(packet.hex())
            print("%d bytes, Length %d, checksum %02x" % (len(packet), len(packet) - HEADER, packet[-1]),
                  file=sys.stderr)
        elif args.action == "decode":
            print(describe(decode(bytes.fromhex(args.hex))))
        elif args.action == "corpus":
            write_corpus(args.folder)
        elif args.action == "check-dir":
            return check_dir(args.folder)
    except OSError as e:
        print("netremote: %s" % e, file=sys.stderr)
        return 2
    except (PacketError, ValueError) as e:
        print("netremote: %s" % e, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
