#!/usr/bin/env python3
"""Memory of opcbridged under a subscriber that stops reading.

Starts the bridge server with a token of its own and a simulated server of 1,000 items that
each change every 10 ms, subscribes to all of them at a 10 ms update rate over loopback
(hello, create, addGroup, addItems, advise, sent without ids so that no reply is wanted),
then never reads the connection, and reports the server's resident memory every 5 s.
Usage: bench/bridge/stalled_subscriber.py build/bin/opcbridged [seconds]
"""
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import time

from benchpeers import HANDSHAKE, rss_mb

ITEMS = 1000
PROG_ID = 'Bench.Stalled.1'
TOKEN = 'stalled-subscriber-bench'


def cbor(value):
    """The few CBOR kinds the requests need."""
    def head(major, n):
        if n < 24:
            return bytes([major << 5 | n])
        for extra, fmt in ((24, '>B'), (25, '>H'), (26, '>I'), (27, '>Q')):
            if n < 1 << (8 * struct.calcsize(fmt)):
                return bytes([major << 5 | extra]) + struct.pack(fmt, n)
        raise ValueError(n)
    if isinstance(value, bool):
        return b'\xf5' if value else b'\xf4'
    if isinstance(value, int):
        return head(0, value) if value >= 0 else head(1, -1 - value)
    if isinstance(value, str):
        data = value.encode()
        return head(3, len(data)) + data
    if isinstance(value, list):
        return head(4, len(value)) + b''.join(cbor(v) for v in value)
    if isinstance(value, dict):
        return head(5, len(value)) + b''.join(cbor(k) + cbor(v) for k, v in value.items())
    raise TypeError(value)


def frame(payload):
    """One masked binary WebSocket frame, as a client sends it."""
    n = len(payload)
    if n < 126:
        header = bytes([0x82, 0x80 | n])
    elif n < 1 << 16:
        header = bytes([0x82, 0x80 | 126]) + struct.pack('>H', n)
    else:
        header = bytes([0x82, 0x80 | 127]) + struct.pack('>Q', n)
    mask = b'\x11\x22\x33\x44'
    return header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def main():
    daemon = sys.argv[1]
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, 'cfg', 'ZOV'))
        with open(os.path.join(tmp, 'cfg', 'ZOV', 'Ulvenor.ini'), 'w') as f:
            f.write(f'[SOFTWARE]\nZOV\\Quessel\\Token={TOKEN}\n')
        space = os.path.join(tmp, 'space.xml')
        with open(space, 'w') as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<addressSpace><branch name="Fast">\n')
            for i in range(ITEMS):
                f.write(f'<item name="I{i}" type="I4" value="0"><generator kind="ramp" min="0" '
                        f'max="1000000" step="1" interval="10"/></item>\n')
            f.write('</branch></addressSpace>\n')
        env = dict(os.environ, XDG_CONFIG_DIRS=os.path.join(tmp, 'cfg'),
                   XDG_CONFIG_HOME=os.path.join(tmp, 'home'))
        server = subprocess.Popen([daemon, '--port', '0', '--simulate', f'{PROG_ID}={space}'],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
        try:
            port = int(re.search(r'port (\d+)', server.stdout.readline()).group(1))
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(('127.0.0.1', port))
            s.sendall(HANDSHAKE)
            response = b''
            while b'\r\n\r\n' not in response:
                response += s.recv(1)
            # Object ids are given in order from 1: the server, then the group.
            items = [{'accessPath': '', 'itemId': f'Fast\\I{i}', 'active': True,
                      'clientHandle': i + 1, 'requestedDataType': 0} for i in range(ITEMS)]
            for request in ({'op': 'hello', 'token': TOKEN, 'version': 1},
                            {'op': 'create', 'progId': PROG_ID},
                            {'op': 'addGroup', 'obj': 1, 'name': 'g', 'active': True,
                             'requestedUpdateRate': 10, 'clientGroupHandle': 1},
                            {'op': 'addItems', 'obj': 2, 'items': items},
                            {'op': 'advise', 'obj': 2, 'kind': 'data'}):
                s.sendall(frame(cbor(request)))
            start = time.monotonic()
            print(f'{0:>4} s  {rss_mb(server.pid):7.1f} MB')
            for t in range(5, seconds + 1, 5):
                time.sleep(max(0.0, start + t - time.monotonic()))
                print(f'{t:>4} s  {rss_mb(server.pid):7.1f} MB', flush=True)
            s.close()
        finally:
            server.kill()
            server.wait()


if __name__ == '__main__':
    main()
