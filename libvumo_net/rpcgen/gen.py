#!/usr/bin/env python3
"""Turns messages.def into the RPC message sources.

Outputs (into PUBLIC and PRIVATE): vumo_rpc.proto and vumo_rpc.options (nanopb's input),
vumo_rpc_records.h (the public records: tag order, a presence byte before each
optional field, strings of limit + 1 bytes, 32-bit sizes and counts, nested
records inline), vumo_rpc_codec.h/.c (message ids, field descriptors, and the
converters between the public records and nanopb's private structs), the
decoder rows, the command rows (vumo_cmd_rows.inc: encoder calls from the
request records), the layout checks of the commands' public twins
(vumo_cmd_layout.inc) and, for reference, those twins as the public header
holds them (vumo_cmd_public.txt).
"""
import os
import sys

SCALARS = {
    'uint32': 'uint32_t', 'int32': 'int32_t', 'int64': 'int64_t',
    'uint64': 'uint64_t', 'bool': 'bool', 'float': 'float', 'double': 'double',
}
KIND = {'uint32': 1, 'int32': 2, 'int64': 3, 'uint64': 4, 'bool': 5, 'float': 6,
        'double': 7, 'string': 8, 'bytes': 9, 'message': 10}
LABEL = {'required': 0, 'optional': 1, 'repeated': 2}


class Field:
    def __init__(self, parts, line):
        self.tag = int(parts[0])
        self.name = parts[1]
        self.label = parts[2]
        self.type = parts[3]
        rest = [p for p in parts[4:] if not p.startswith('default=')]
        defaults = [p[8:] for p in parts[4:] if p.startswith('default=')]
        self.default = defaults[0] if defaults else None
        self.limit = None
        self.count = None
        if self.label not in LABEL:
            raise SystemExit('bad label: ' + line)
        if self.type in ('string', 'bytes'):
            self.limit = int(rest.pop(0))
        if self.label == 'repeated':
            self.count = int(rest.pop(0))
        if rest:
            raise SystemExit('extra words: ' + line)

    @property
    def is_msg(self):
        return self.type not in SCALARS and self.type not in ('string', 'bytes')


CMD_FLAGS = {'presence': 1, 'direct': 2, 'oneblank': 4, 'echoreq': 8, 'steplog': 16, 'whole': 32}


class Command:
    """command <code> <name> <request> <encoder> <response|none> <decoder|none> [flags]
    flags: presence (optional scalars go by address only when their flag is
    set), direct (decodes straight into the output), oneblank (one blank in
    the encode-failure line), echoreq (decodes its own request again and logs
    it), steplog (a line before returning the send's or the wait's result),
    whole (nested records go whole, by value, instead of field by field),
    order=a,b,... (the encoder takes the request's fields in this order)."""

    def __init__(self, parts, line):
        if len(parts) < 7:
            raise SystemExit('short command row: ' + line)
        self.code = int(parts[1])
        self.name = parts[2]
        self.request, self.encoder, self.response, self.decoder = parts[3:7]
        if (self.response == 'none') != (self.decoder == 'none'):
            raise SystemExit('bad command row: ' + line)
        self.flags = 0
        self.order = None
        for f in parts[7:]:
            if f.startswith('order='):
                self.order = f[6:].split(',')
                continue
            if f not in CMD_FLAGS:
                raise SystemExit('bad command flag: ' + line)
            self.flags |= CMD_FLAGS[f]
        if not self.request.endswith('_RpcRequest'):
            raise SystemExit('bad command request: ' + line)
        self.method = self.request[:-len('_RpcRequest')]


def parse(path):
    parse.capacities = {}
    messages = []
    decoders = []
    commands = []
    for raw in open(path, encoding='utf-8'):
        line = raw.split('#', 1)[0].strip()
        if not line:
            continue
        parts = line.split()
        if parts[0] == 'decoder':
            fn, msg, sink = parts[1:4]
            if sink not in ('dbg', 'stderr', 'silent'):
                raise SystemExit('bad sink: ' + line)
            decoders.append((fn, msg, sink, ' '.join(parts[4:])))
        elif parts[0] == 'command':
            commands.append(Command(parts, line))
        elif parts[0] == 'message':
            messages.append((parts[1], []))
            # "capacity=N": the protocol's own figure where it departs from the rule
            for p in parts[2:]:
                if not p.startswith('capacity='):
                    raise SystemExit('extra words: ' + line)
                parse.capacities[parts[1]] = int(p[9:])
        else:
            messages[-1][1].append(Field(parts, line))
    names = {m[0] for m in messages}
    for name, fields in messages:
        tags = [f.tag for f in fields]
        if tags != sorted(tags) or len(set(tags)) != len(tags):
            raise SystemExit(name + ': tags out of order')
        for f in fields:
            if f.is_msg and f.type not in names:
                raise SystemExit(name + ': unknown type ' + f.type)
    for fn, msg, sink, what in decoders:
        if msg not in names or (sink == 'silent') != (what == ''):
            raise SystemExit('bad decoder row: ' + fn)
    for c in commands:
        if c.request not in names or (c.response != 'none' and c.response not in names):
            raise SystemExit('bad command row: ' + c.name)
    codes = [c.code for c in commands]
    if len(set(codes)) != len(codes):
        raise SystemExit('command codes twice')
    parse.decoders = decoders
    parse.commands = commands
    return messages


def decoder_rows(decoders):
    """VUMO_RPC_DECODER(function, message, sink, text) lines; the includer
    defines the macro (declarations or bodies)."""
    out = ['/* Generated by gen.py from messages.def; do not edit. */']
    for fn, msg, sink, what in decoders:
        text = 'nullptr' if sink == 'silent' else '"%s"' % what
        sink = 'kStderr' if sink == 'stderr' else 'kDbg'
        out.append('VUMO_RPC_DECODER(%s, %s, %s, %s)' % (fn, msg, sink, text))
    return '\n'.join(out) + '\n'


VARINT = {'uint32': 5, 'int32': 10, 'int64': 10, 'uint64': 10, 'bool': 1,
          'float': 4, 'double': 8}


def varint_len(v):
    n = 1
    while v >= 0x80:
        v >>= 7
        n += 1
    return n


def max_sizes(messages):
    """Maximum encoded size of every message, by the rule the protocol's
    stream capacities follow: a string counts its whole buffer (limit + 1), a
    nested record of 128 bytes or more a 5-byte length prefix."""
    table = dict(messages)
    sizes = {}

    def size(name):
        if name in sizes:
            return sizes[name]
        total = 0
        for f in table[name]:
            tag = varint_len(f.tag << 3)
            if f.type == 'string':
                one = tag + varint_len(f.limit + 1) + f.limit + 1
            elif f.type == 'bytes':
                one = tag + varint_len(f.limit) + f.limit
            elif f.is_msg:
                sub = size(f.type)
                one = tag + (1 if sub < 128 else 5) + sub
            else:
                one = tag + VARINT[f.type]
            total += one * (f.count or 1)
        sizes[name] = total
        return total

    for name, _ in messages:
        size(name)
    sizes.update(getattr(parse, 'capacities', {}))
    return sizes


def proto(messages):
    out = ['// Generated by gen.py from messages.def; do not edit.',
           'syntax = "proto2";', 'package vumopb;', '']
    for name, fields in messages:
        out.append('message %s {' % name)
        for f in fields:
            t = f.type
            d = ''
            if f.default is not None:
                d = ' [default = %s]' % f.default
            if f.label == 'repeated' and f.type in SCALARS:
                d = ' [packed = true]'  # what nanopb writes; readers take either form
            out.append('  %s %s %s = %d%s;' % (f.label, t, f.name, f.tag, d))
        out.append('}')
        out.append('')
    return '\n'.join(out)


def options(messages):
    out = ['# Generated by gen.py from messages.def; do not edit.']
    for name, fields in messages:
        for f in fields:
            opts = []
            if f.type == 'string':
                opts.append('max_size:%d' % (f.limit + 1))
            elif f.type == 'bytes':
                opts.append('max_size:%d' % f.limit)
            if f.count is not None:
                opts.append('max_count:%d' % f.count)
            if opts:
                out.append('vumopb.%s.%s %s' % (name, f.name, ' '.join(opts)))
    return '\n'.join(out) + '\n'


def member(f):
    """C declaration(s) of one field in the public record."""
    lines = []
    if f.label == 'optional':
        lines.append('bool has_%s;' % f.name)
    if f.label == 'repeated':
        lines.append('uint32_t %s_count;' % f.name)
        dim = '[%d]' % f.count
    else:
        dim = ''
    if f.type == 'string':
        lines.append('char %s%s[%d];' % (f.name, dim, f.limit + 1))
    elif f.type == 'bytes':
        lines.append('struct { uint32_t size; uint8_t bytes[%d]; } %s%s;' % (f.limit, f.name, dim))
    elif f.is_msg:
        lines.append('%s %s%s;' % (f.type, f.name, dim))
    else:
        lines.append('%s %s%s;' % (SCALARS[f.type], f.name, dim))
    return lines


def records(messages):
    out = ['/* Generated by gen.py from messages.def; do not edit.',
           ' * The RPC message records: fields in tag order, a presence byte before',
           ' * each optional field, strings of limit + 1 bytes, bytes and repeated',
           ' * fields with a 32-bit size or count, nested records inline. */',
           '#ifndef VUMO_RPC_RECORDS_H', '#define VUMO_RPC_RECORDS_H',
           '#include <stdbool.h>', '#include <stdint.h>', '']
    for name, fields in messages:
        out.append('typedef struct %s {' % name)
        if not fields:
            out.append('  char dummy_field; /* no fields */')
        for f in fields:
            for line in member(f):
                out.append('  ' + line)
        out.append('} %s;' % name)
        out.append('')
    out.append('#endif')
    return '\n'.join(out) + '\n'


def codec_h(messages):
    out = ['/* Generated by gen.py from messages.def; do not edit.',
           ' * Message ids, field descriptors and the generic codec over the public',
           ' * records; nanopb stays behind these functions. */',
           '#ifndef VUMO_RPC_CODEC_H', '#define VUMO_RPC_CODEC_H',
           '#include <stdbool.h>', '#include <stddef.h>', '#include <stdint.h>',
           '#include "vumo_rpc_records.h"',
           '#ifdef __cplusplus', 'extern "C" {', '#endif', '', 'typedef enum vumo_msg_id {']
    for name, _ in messages:
        out.append('  VUMO_MSG_%s,' % name)
    out += ['  VUMO_MSG_COUNT', '} vumo_msg_id;', '',
            'enum { VUMO_F_UINT32 = 1, VUMO_F_INT32, VUMO_F_INT64, VUMO_F_UINT64, VUMO_F_BOOL,',
            '       VUMO_F_FLOAT, VUMO_F_DOUBLE, VUMO_F_STRING, VUMO_F_BYTES, VUMO_F_MESSAGE };',
            'enum { VUMO_L_REQUIRED = 0, VUMO_L_OPTIONAL, VUMO_L_REPEATED };', '',
            '/* One field of a public record. Offsets are from the record start;',
            ' * has_offset and count_offset are -1 where the field has none. */',
            'typedef struct vumo_field_desc {',
            '  const char* name;',
            '  uint32_t tag;',
            '  uint8_t kind;',
            '  uint8_t label;',
            '  int32_t offset;',
            '  int32_t has_offset;',
            '  int32_t count_offset;',
            '  uint32_t elem_size;  /* one entry (string buffer, bytes record, nested record) */',
            '  uint32_t limit;      /* string characters or bytes */',
            '  uint32_t max_count;  /* repeated only */',
            '  int32_t sub;         /* message id of a nested record, else -1 */',
            '} vumo_field_desc;', '',
            'typedef struct vumo_msg_desc {',
            '  const char* name;',
            '  uint32_t record_size;',
            '  uint32_t max_encoded_size; /* the stream capacity of its encoders */',
            '  uint32_t pb_max_size;      /* nanopb\'s own bound (strings without the zero) */',
            '  uint32_t field_count;',
            '  const vumo_field_desc* fields;',
            '} vumo_msg_desc;', '',
            'const vumo_msg_desc* vumo_msg_describe(vumo_msg_id id);',
            '/* Encodes rec into out (capacity cap): true with *written set; false with',
            ' * *err set to nanopb\'s text (or null when it gave none). */',
            'bool vumo_msg_encode(vumo_msg_id id, const void* rec, uint8_t* out, size_t cap,',
            '                     size_t* written, const char** err);',
            '/* Decodes len bytes into rec (defaults first): true, or false with *err. */',
            'bool vumo_msg_decode(vumo_msg_id id, void* rec, const uint8_t* in, size_t len,',
            '                     const char** err);', '',
            '#ifdef __cplusplus', '}', '#endif', '#endif']
    return '\n'.join(out) + '\n'


def codec_c(messages):
    ids = {name: i for i, (name, _) in enumerate(messages)}
    out = ['/* Generated by gen.py from messages.def; do not edit. */',
           '#include <stddef.h>', '#include <string.h>', '#include <pb_decode.h>',
           '#include <pb_encode.h>', '#include "vumo_rpc.pb.h"', '#include "vumo_rpc_codec.h"', '',
           '#define VUMO_ERR(e) do { *err = (e); return false; } while (0)', '']
    # forward declarations
    for name, _ in messages:
        out.append('static bool %s_to_pb(const %s* in, vumopb_%s* out, const char** err);'
                   % (name, name, name))
        out.append('static void %s_from_pb(const vumopb_%s* in, %s* out);' % (name, name, name))
    out.append('')
    for name, fields in messages:
        # to_pb
        out.append('static bool %s_to_pb(const %s* in, vumopb_%s* out, const char** err) {'
                   % (name, name, name))
        out.append('  (void)in; (void)out; (void)err;')
        for f in fields:
            n = f.name
            if f.label == 'optional':
                out.append('  out->has_%s = in->has_%s;' % (n, n))
            if f.label == 'repeated':
                out.append('  if (in->%s_count > %d) VUMO_ERR("array overflow");' % (n, f.count))
                out.append('  out->%s_count = (pb_size_t)in->%s_count;' % (n, n))
                out.append('  for (uint32_t i = 0; i < in->%s_count; ++i) {' % n)
                src, dst, ind = 'in->%s[i]' % n, 'out->%s[i]' % n, '    '
            else:
                src, dst, ind = 'in->%s' % n, 'out->%s' % n, '  '
            if f.type == 'string':
                out.append(ind + 'memcpy(%s, %s, sizeof %s);' % (dst, src, dst))
            elif f.type == 'bytes':
                out.append(ind + 'if (%s.size > %d) VUMO_ERR("bytes overflow");' % (src, f.limit))
                out.append(ind + '%s.size = (pb_size_t)%s.size;' % (dst, src))
                out.append(ind + 'memcpy(%s.bytes, %s.bytes, %s.size);' % (dst, src, src))
            elif f.is_msg:
                cond = '' if f.label != 'optional' else 'in->has_%s && ' % n
                out.append(ind + 'if (%s!%s_to_pb(&%s, &%s, err)) return false;' % (cond, f.type, src, dst))
            else:
                out.append(ind + '%s = %s;' % (dst, src))
            if f.label == 'repeated':
                out.append('  }')
        out.append('  return true;')
        out.append('}')
        out.append('')
        # from_pb
        out.append('static void %s_from_pb(const vumopb_%s* in, %s* out) {' % (name, name, name))
        out.append('  (void)in; (void)out;')
        for f in fields:
            n = f.name
            if f.label == 'optional':
                out.append('  out->has_%s = in->has_%s;' % (n, n))
            if f.label == 'repeated':
                out.append('  out->%s_count = in->%s_count;' % (n, n))
                out.append('  for (uint32_t i = 0; i < in->%s_count && i < %d; ++i) {' % (n, f.count))
                src, dst, ind = 'in->%s[i]' % n, 'out->%s[i]' % n, '    '
            else:
                src, dst, ind = 'in->%s' % n, 'out->%s' % n, '  '
            if f.type == 'string':
                out.append(ind + 'memcpy(%s, %s, sizeof %s);' % (dst, src, dst))
            elif f.type == 'bytes':
                out.append(ind + '%s.size = %s.size;' % (dst, src))
                out.append(ind + 'memcpy(%s.bytes, %s.bytes, %s.size);' % (dst, src, src))
            elif f.is_msg:
                out.append(ind + '%s_from_pb(&%s, &%s);' % (f.type, src, dst))
            else:
                out.append(ind + '%s = %s;' % (dst, src))
            if f.label == 'repeated':
                out.append('  }')
        out.append('}')
        out.append('')
    # descriptors
    for name, fields in messages:
        if not fields:
            continue
        out.append('static const vumo_field_desc %s_fields[] = {' % name)
        for f in fields:
            n = f.name
            kind = KIND['message'] if f.is_msg else KIND[f.type]
            has = 'offsetof(%s, has_%s)' % (name, n) if f.label == 'optional' else '-1'
            cnt = 'offsetof(%s, %s_count)' % (name, n) if f.label == 'repeated' else '-1'
            if f.label == 'repeated':
                elem = 'sizeof(((%s*)0)->%s[0])' % (name, n)
            else:
                elem = 'sizeof(((%s*)0)->%s)' % (name, n)
            sub = ids[f.type] if f.is_msg else -1
            out.append('  {"%s", %d, %d, %d, (int32_t)offsetof(%s, %s), (int32_t)%s, (int32_t)%s, (uint32_t)%s, %d, %d, %d},'
                       % (n, f.tag, kind, LABEL[f.label], name, n, has, cnt, elem,
                          f.limit or 0, f.count or 0, sub))
        out.append('};')
    out.append('')
    out.append('static const vumo_msg_desc g_descs[VUMO_MSG_COUNT] = {')
    sizes = max_sizes(messages)
    for name, fields in messages:
        fl = '%s_fields' % name if fields else 'NULL'
        out.append('  {"%s", sizeof(%s), %d, vumopb_%s_size, %d, %s},'
                   % (name, name, sizes[name], name, len(fields), fl))
    out.append('};')
    out.append('')
    out.append('const vumo_msg_desc* vumo_msg_describe(vumo_msg_id id) {')
    out.append('  return (unsigned)id < VUMO_MSG_COUNT ? &g_descs[id] : NULL;')
    out.append('}')
    out.append('')
    out.append('bool vumo_msg_encode(vumo_msg_id id, const void* rec, uint8_t* out, size_t cap,')
    out.append('                     size_t* written, const char** err) {')
    out.append('  *err = NULL;')
    out.append('  pb_ostream_t stream = pb_ostream_from_buffer(out, cap);')
    out.append('  switch (id) {')
    for name, _ in messages:
        out.append('    case VUMO_MSG_%s: {' % name)
        out.append('      vumopb_%s pb;' % name)
        out.append('      memset(&pb, 0, sizeof pb);')
        out.append('      if (!%s_to_pb((const %s*)rec, &pb, err)) return false;' % (name, name))
        out.append('      if (!pb_encode(&stream, vumopb_%s_fields, &pb)) { *err = PB_GET_ERROR(&stream); return false; }' % name)
        out.append('      break;')
        out.append('    }')
    out.append('    default: *err = "unknown message"; return false;')
    out.append('  }')
    out.append('  *written = stream.bytes_written;')
    out.append('  return true;')
    out.append('}')
    out.append('')
    out.append('bool vumo_msg_decode(vumo_msg_id id, void* rec, const uint8_t* in, size_t len,')
    out.append('                     const char** err) {')
    out.append('  *err = NULL;')
    out.append('  pb_istream_t stream = pb_istream_from_buffer(in, len);')
    out.append('  switch (id) {')
    for name, _ in messages:
        out.append('    case VUMO_MSG_%s: {' % name)
        out.append('      vumopb_%s pb;' % name)
        # Zeroed first: the records are copied whole to callers, and bytes
        # past a text's zero must not carry this stack's old contents.
        out.append('      memset(&pb, 0, sizeof pb);')
        out.append('      if (!pb_decode(&stream, vumopb_%s_fields, &pb)) { *err = PB_GET_ERROR(&stream); return false; }' % name)
        out.append('      %s_from_pb(&pb, (%s*)rec);' % (name, name))
        out.append('      return true;')
        out.append('    }')
    out.append('    default: *err = "unknown message"; return false;')
    out.append('  }')
    out.append('}')
    return '\n'.join(out) + '\n'


def encoder_args(table, fields, presence, whole, prefix='r->', nested=False):
    """The encoder's arguments from the request record r: fields in tag order,
    scalars by value (optional ones too: the encoder decides; with presence,
    by address only when their flag is set), texts by buffer,
    bytes as buffer and size, repeated fields as count and first entry,
    nested records field by field (with whole: the record by value)."""
    args = []
    for f in fields:
        n = prefix + f.name
        if f.label == 'repeated':
            args += ['%s_count' % n, n]
        elif f.type == 'string':
            args.append(n)
        elif f.type == 'bytes':
            args += ['%s.bytes' % n, '%s.size' % n]
        elif f.is_msg:
            if whole:
                args.append(n)
            else:
                args += encoder_args(table, table[f.type], presence, whole, n + '.', True)
        elif f.label == 'optional' and presence and not nested:
            args.append('(%shas_%s ? &%s : nullptr)' % (prefix, f.name, n))
        else:
            args.append(n)
    return args


def command_rows(messages, commands):
    """VUMO_CMD(code, name, Method, encoder, Response, decoder, flags, args...)
    and VUMO_CMD_NR(code, name, Method, encoder, flags, args...) for commands
    without a response message; the includer defines both."""
    table = dict(messages)
    out = ['/* Generated by gen.py from messages.def; do not edit. */']
    for c in sorted(commands, key=lambda c: c.code):
        fields = table[c.request]
        if c.order:
            by_name = {f.name: f for f in fields}
            if sorted(c.order) != sorted(by_name):
                raise SystemExit('command order names other fields: ' + c.name)
            fields = [by_name[n] for n in c.order]
        args = ', '.join(encoder_args(table, fields, c.flags & 1, c.flags & 32))
        if c.response == 'none':
            out.append('VUMO_CMD_NR(%d, %s, %s, %s, %d, %s)' % (c.code, c.name, c.method, c.encoder, c.flags, args))
        else:
            out.append('VUMO_CMD(%d, %s, %s, %s, %s, %s, %d, %s)'
                       % (c.code, c.name, c.method, c.encoder, c.response, c.decoder, c.flags, args))
    return '\n'.join(out) + '\n'


def command_types(messages, commands):
    """Every record a command takes, nested ones first."""
    table = dict(messages)
    seen = []

    def visit(name):
        for f in table[name]:
            if f.is_msg:
                visit(f.type)
        if name not in seen:
            seen.append(name)

    for c in sorted(commands, key=lambda c: c.code):
        visit(c.request)
        if c.response != 'none':
            visit(c.response)
    return seen


def command_layout(messages, commands):
    """VUMO_CMD_LAYOUT(Type, member) for every member of every record a
    command takes and VUMO_CMD_SIZE(Type): the public twins must match."""
    table = dict(messages)
    out = ['/* Generated by gen.py from messages.def; do not edit. */']
    for name in command_types(messages, commands):
        out.append('VUMO_CMD_SIZE(%s)' % name)
        for f in table[name]:
            if f.label == 'optional':
                out.append('VUMO_CMD_LAYOUT(%s, has_%s)' % (name, f.name))
            if f.label == 'repeated':
                out.append('VUMO_CMD_LAYOUT(%s, %s_count)' % (name, f.name))
            out.append('VUMO_CMD_LAYOUT(%s, %s)' % (name, f.name))
    return '\n'.join(out) + '\n'


def public_records(messages, commands, prefix='vumocmd_'):
    """The public twins of the command records, as the public header holds
    them (a reference for whoever adds command rows)."""
    table = dict(messages)
    out = []
    for name in command_types(messages, commands):
        out.append('typedef struct %s%s {' % (prefix, name))
        for f in table[name]:
            for line in member(f):
                if f.is_msg:
                    line = line.replace(f.type + ' ', prefix + f.type + ' ', 1)
                out.append('  ' + line)
        out.append('} %s%s;' % (prefix, name))
        out.append('')
    return '\n'.join(out) + '\n'


def write(path, text):
    # Rewrite only on change, so an unchanged table rebuilds nothing.
    if os.path.exists(path) and open(path, encoding='utf-8').read() == text:
        return
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    # public: the records and the generic codec; private: nanopb's side.
    src, public, private = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(public, exist_ok=True)
    os.makedirs(private, exist_ok=True)
    messages = parse(src)
    write(os.path.join(private, 'vumo_rpc.proto'), proto(messages))
    write(os.path.join(private, 'vumo_rpc.options'), options(messages))
    write(os.path.join(public, 'vumo_rpc_records.h'), records(messages))
    write(os.path.join(public, 'vumo_rpc_codec.h'), codec_h(messages))
    write(os.path.join(private, 'vumo_rpc_codec.c'), codec_c(messages))
    write(os.path.join(public, 'vumo_rpc_decoders.inc'), decoder_rows(parse.decoders))
    write(os.path.join(public, 'vumo_cmd_rows.inc'), command_rows(messages, parse.commands))
    write(os.path.join(public, 'vumo_cmd_layout.inc'), command_layout(messages, parse.commands))
    write(os.path.join(private, 'vumo_cmd_public.txt'), public_records(messages, parse.commands))


if __name__ == '__main__':
    main()
