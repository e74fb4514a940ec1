"""IMA ADPCM oracle for the talk codec's variant, written from its formulas.

Usage: ima_oracle.py encode|decode <in> <out>
encode: 16-bit little-endian PCM -> codes (first sample in the high nibble).
decode: codes -> PCM, high nibble first.
"""
import struct
import sys

STEPS = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60,
         66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371,
         408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707,
         1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484,
         7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385,
         24623, 27086, 29794, 32767]
INDEX = [-1, -1, -1, -1, 2, 4, 6, 8]


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


class State:
    predicted = 0
    index = 0

    def apply(self, code):
        step = STEPS[self.index]
        # every operand is non-negative, so floor division truncates as C does
        delta = ((code & 7) * step) // 4 + step // 8
        self.predicted = clamp(self.predicted - delta if code & 8 else self.predicted + delta,
                               -32768, 32767)
        self.index = clamp(self.index + INDEX[code & 7], 0, 88)
        return self.predicted


def encode(pcm):
    samples = struct.unpack("<%dh" % (len(pcm) // 2), pcm[: len(pcm) // 2 * 2])
    s = State()
    out = bytearray((len(samples) + 1) // 2)
    for i, x in enumerate(samples):
        step = STEPS[s.index]
        diff = x - s.predicted
        sign = 0
        if diff < 0:
            sign, diff = 8, -diff
        code = min(diff * 4 // step, 7) | sign
        s.apply(code)
        if i % 2 == 0:
            out[i // 2] = code << 4
        else:
            out[i // 2] |= code
    return bytes(out)


def decode(codes):
    s = State()
    out = []
    for b in codes:
        out.append(s.apply(b >> 4))
        out.append(s.apply(b & 15))
    return struct.pack("<%dh" % len(out), *out)


mode, src, dst = sys.argv[1:4]
data = open(src, "rb").read()
open(dst, "wb").write(encode(data) if mode == "encode" else decode(data))
