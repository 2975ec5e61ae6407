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
"""

import argparse
import os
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
    parser = argparse.ArgumentParser(description="network remote test client (offline)")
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
    args = parser.parse_args(argv)
    try:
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
    except (PacketError, ValueError) as e:
        print("netremote: %s" % e, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
