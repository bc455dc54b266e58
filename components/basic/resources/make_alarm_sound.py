#!/usr/bin/env python3
"""Writes the program's alarm tone: 0.5 s, two tones (880 Hz then 660 Hz), mono,
16-bit PCM at 11025 samples per second, with short fades so it loops without clicks."""
import math
import struct
import sys

RATE = 11025
HALF = RATE // 4          # each tone lasts 0.25 s
FADE = RATE // 200        # 5 ms fade in and out of each tone
AMPLITUDE = 0.6 * 32767


def tone(freq):
    out = []
    for n in range(HALF):
        gain = min(1.0, n / FADE, (HALF - 1 - n) / FADE)
        out.append(int(AMPLITUDE * gain * math.sin(2 * math.pi * freq * n / RATE)))
    return out


samples = tone(880) + tone(660)
data = struct.pack('<%dh' % len(samples), *samples)
header = b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVE'
header += b'fmt ' + struct.pack('<IHHIIHH', 16, 1, 1, RATE, RATE * 2, 2, 16)
header += b'data' + struct.pack('<I', len(data))
path = sys.argv[1] if len(sys.argv) > 1 else 'SOUND_ALARM_1.wav'
with open(path, 'wb') as f:
    f.write(header + data)
