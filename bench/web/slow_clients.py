#!/usr/bin/env python3
"""Holds N slow connections to the web host, each from its own loopback address
(127.0.1.1, 127.0.1.2, ...): half trickle a request head a line at a time, half send a
sign-in head declaring a body and stall. A connection the server cuts is opened again, so
N stay open for the whole run. Usage: slow_clients.py PORT N SECONDS"""
import socket
import sys
import time

port, n, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
HEAD = b"GET /admin/login HTTP/1.1\r\nHost: bench\r\n"
BODY = (b"POST /admin/login HTTP/1.1\r\nHost: bench\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        b"Content-Length: 1000\r\n\r\nname=admin&password=")


def open_one(i):
    s = socket.socket()
    s.bind(("127.0.1.%d" % (i + 1), 0))
    s.setblocking(False)
    try:
        s.connect(("127.0.0.1", port))
    except BlockingIOError:
        pass
    return s


socks = [open_one(i) for i in range(n)]
started = [False] * n
reopened = 0
end = time.time() + seconds
while time.time() < end:
    for i, s in enumerate(socks):
        try:
            s.send(b"X-Slow: 1\r\n" if (started[i] and i % 2 == 0) else (HEAD if i % 2 == 0 else BODY)
                   if not started[i] else b"")
            started[i] = True
            s.recv(4096)  # raises BlockingIOError while the server keeps it open
            raise ConnectionError
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            socks[i] = open_one(i)
            started[i] = False
            reopened += 1
    time.sleep(1)
print("slow clients: %d held, %d reopened after the server cut them" % (n, reopened), file=sys.stderr)
