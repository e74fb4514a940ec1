#!/usr/bin/python3
"""Sample bodies of every RPC message, made by Python's protobuf from the same
.proto and options the library's codecs are generated from.

usage: rpc_crosscheck.py PROTO_DIR OUT
Writes one line per sample: name, hex of the encoding, canonical dump. Two
samples per message: every field present and full, and required fields only.
The canonical dump: {name=value,...} in tag order, present fields only,
repeated fields always as [..]; numbers in decimal, bools 0/1, strings,
bytes and floating-point values (their little-endian bits) as hex.
"""
import importlib
import os
import struct
import subprocess
import sys
import tempfile

from google.protobuf import descriptor

FD = descriptor.FieldDescriptor


def limits(options_path):
    table = {}
    for line in open(options_path):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        path, *opts = line.split()
        _, msg, field = path.split('.')
        entry = dict(o.split(':') for o in opts)
        table[(msg, field)] = {k: int(v) for k, v in entry.items()}
    return table


def value(field, lim, full, i):
    t = field.type
    if t == FD.TYPE_STRING:
        n = lim['max_size'] - 1 if full else 3
        return ''.join(chr(ord('a') + (i + k) % 26) for k in range(n))
    if t == FD.TYPE_BYTES:
        n = lim['max_size'] if full else 2
        return bytes((i * 7 + k * 13) & 0xFF for k in range(n))
    if t == FD.TYPE_BOOL:
        return True
    if t == FD.TYPE_UINT32:
        return 0xFFFFFFFF - i if full else 7 + i
    if t == FD.TYPE_INT32:
        return -2147483648 + i if full else -3 - i
    if t == FD.TYPE_INT64:
        return -(2 ** 63) + i if full else 1234567890123 + i
    if t == FD.TYPE_UINT64:
        return 2 ** 64 - 1 - i if full else 99 + i
    if t == FD.TYPE_DOUBLE:
        return -1.7976931348623157e308 / (i + 1) if full else 0.1 + i
    if t == FD.TYPE_FLOAT:
        return struct.unpack('<f', struct.pack('<f', -3.4e38 / (i + 1)))[0] if full else 0.5 + i
    raise SystemExit('type %d not sampled' % t)


def fill(msg, lim_table, full):
    desc = msg.DESCRIPTOR
    for f in desc.fields:
        if not full and f.label != FD.LABEL_REQUIRED:
            continue
        lim = lim_table.get((desc.name, f.name), {})
        if f.label == FD.LABEL_REPEATED:
            for i in range(lim['max_count']):
                if f.type == FD.TYPE_MESSAGE:
                    fill(getattr(msg, f.name).add(), lim_table, full)
                else:
                    getattr(msg, f.name).append(value(f, lim, full, i))
        elif f.type == FD.TYPE_MESSAGE:
            fill(getattr(msg, f.name), lim_table, full)
            getattr(msg, f.name).SetInParent()
        else:
            setattr(msg, f.name, value(f, lim, full, f.number))


def scalar(f, v):
    if f.type == FD.TYPE_STRING:
        return v.encode().hex()
    if f.type == FD.TYPE_BYTES:
        return v.hex()
    if f.type == FD.TYPE_BOOL:
        return '1' if v else '0'
    if f.type == FD.TYPE_DOUBLE:
        return struct.pack('<d', v).hex()  # bit for bit
    if f.type == FD.TYPE_FLOAT:
        return struct.pack('<f', v).hex()
    return str(v)


def dump(msg):
    parts = []
    for f in sorted(msg.DESCRIPTOR.fields, key=lambda f: f.number):
        v = getattr(msg, f.name)
        if f.label == FD.LABEL_REPEATED:
            items = [dump(x) if f.type == FD.TYPE_MESSAGE else scalar(f, x) for x in v]
            parts.append('%s=[%s]' % (f.name, ','.join(items)))
        elif msg.HasField(f.name):
            parts.append('%s=%s' % (f.name, dump(v) if f.type == FD.TYPE_MESSAGE else scalar(f, v)))
    return '{' + ','.join(parts) + '}'


def main():
    proto_dir, out = sys.argv[1], sys.argv[2]
    tmp = tempfile.mkdtemp()
    subprocess.check_call(['protoc', '-I', proto_dir, '--python_out', tmp,
                           os.path.join(proto_dir, 'vumo_rpc.proto')])
    sys.path.insert(0, tmp)
    mod = importlib.import_module('vumo_rpc_pb2')
    lim_table = limits(os.path.join(proto_dir, 'vumo_rpc.options'))
    with open(out, 'w') as f:
        for name, desc in mod.DESCRIPTOR.message_types_by_name.items():
            cls = getattr(mod, name)
            for full in (True, False):
                msg = cls()
                fill(msg, lim_table, full)
                f.write('%s %s %s\n' % (name, msg.SerializeToString().hex() or '-', dump(msg)))


if __name__ == '__main__':
    main()
