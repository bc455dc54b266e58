#!/usr/bin/env python3
"""Memory of opcbridged under peers that never authenticate.

Starts the bridge server with a token of its own, opens 100 connections that complete the
WebSocket handshake, announce a 60 MiB binary message and send 1 MiB of it, and never say
hello; then reports the server's resident memory. With --silent the peers only open the TCP
connection and send nothing at all.
Usage: bench/bridge/idle_peers.py build/bin/opcbridged [peers] [--silent]
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

from benchpeers import HANDSHAKE, rss_mb


def main():
    args = [a for a in sys.argv[1:] if a != '--silent']
    silent = '--silent' in sys.argv[1:]
    daemon = args[0]
    count = int(args[1]) if len(args) > 1 else 100
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, 'cfg', 'ZOV'))
        with open(os.path.join(tmp, 'cfg', 'ZOV', 'Ulvenor.ini'), 'w') as f:
            f.write('[SOFTWARE]\nZOV\\Quessel\\Token=idle-peers-bench\n')
        env = dict(os.environ, XDG_CONFIG_DIRS=os.path.join(tmp, 'cfg'),
                   XDG_CONFIG_HOME=os.path.join(tmp, 'home'))
        server = subprocess.Popen([daemon, '--port', '0'], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env, text=True)
        try:
            port = int(re.search(r'port (\d+)', server.stdout.readline()).group(1))
            time.sleep(0.5)
            idle = rss_mb(server.pid)
            peers = []
            for _ in range(count):
                s = socket.create_connection(('127.0.0.1', port))
                if silent:
                    peers.append(s)
                    continue
                s.sendall(HANDSHAKE)
                # A masked binary frame announcing 60 MiB.
                s.sendall(bytes([0x82, 0xff]) + (60 << 20).to_bytes(8, 'big') + b'\0\0\0\0')
                peers.append(s)
            for s in peers if not silent else []:
                try:
                    s.sendall(b'x' * (1 << 20))
                except OSError:
                    pass
            time.sleep(2)
            loaded = rss_mb(server.pid)
            kind = 'silent' if silent else 'unauthenticated'
            print(f'opcbridged idle: {idle:.0f} MB; with {count} {kind} peers: {loaded:.0f} MB')
        finally:
            server.kill()


if __name__ == '__main__':
    main()
