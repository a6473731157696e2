#!/usr/bin/env python3
"""Clients for the web host's load runs.

  clients.py slow PORT HEADS BODIES SECONDS
      Holds HEADS connections trickling a request head a line a second, 25 per loopback
      address (127.0.1.x), and BODIES connections that send a sign-in head declaring a body and
      stall (127.0.2.x, 25 each). A connection the server cuts is opened again, so they stay
      open for the whole run.
  clients.py latency PORT SECONDS PATH
      Meanwhile, one normal client asks for PATH again and again on fresh connections and
      prints the p50/p99 answer times and how many requests failed or went unanswered.
  clients.py idle PORT COUNT SECONDS PID
      Opens COUNT keep-alive connections (25 per loopback address, 127.1.x.y), each asking for
      the sign-in page once and then staying idle; prints how many are held and the server's
      (PID) resident memory and threads while they are.
"""
import os
import selectors
import socket
import sys
import time

HEAD = b"GET /admin/login HTTP/1.1\r\nHost: bench\r\n"
BODY = (b"POST /admin/login HTTP/1.1\r\nHost: bench\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        b"Content-Length: 1000\r\n\r\nname=admin&password=")


def address(base, i):
    n = i // 25
    return "%s.%d.%d" % (base, 1 + n // 250, 1 + n % 250)


def open_from(src, port, blocking=False):
    s = socket.socket()
    s.bind((src, 0))
    s.setblocking(blocking)
    try:
        s.connect(("127.0.0.1", port))
    except BlockingIOError:
        pass
    return s


def slow(port, heads, bodies, seconds):
    kinds = [("127.1", HEAD, True)] * heads + [("127.2", BODY, False)] * bodies
    srcs = [address("127.1", i) for i in range(heads)] + [address("127.2", i) for i in range(bodies)]
    socks = [open_from(srcs[i], port) for i in range(len(kinds))]
    started = [False] * len(kinds)
    reopened = 0
    end = time.time() + seconds
    while time.time() < end:
        for i, s in enumerate(socks):
            _, first, trickles = kinds[i]
            try:
                if not started[i]:
                    s.send(first)
                    started[i] = True
                elif trickles:
                    s.send(b"X-Slow: 1\r\n")
                if s.recv(4096) == b"":
                    raise ConnectionError
                raise ConnectionError  # an answer (408): the server let it go
            except BlockingIOError:
                pass
            except OSError:
                s.close()
                socks[i] = open_from(srcs[i], port)
                started[i] = False
                reopened += 1
        time.sleep(1)
    print("slow clients: %d heads, %d bodies held; %d reopened after the server cut them" % (heads, bodies, reopened),
          file=sys.stderr)


def latency(port, seconds, path):
    times, failed = [], 0
    end = time.time() + seconds
    request = ("GET %s HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n" % path).encode()
    while time.time() < end:
        t0 = time.perf_counter()
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=30)
            s.sendall(request)
            got = b""
            while True:
                piece = s.recv(65536)
                if not piece:
                    break
                got += piece
            s.close()
            if not got.startswith(b"HTTP/1.1 200"):
                failed += 1
                continue
        except OSError:
            failed += 1
            continue
        times.append(time.perf_counter() - t0)
        time.sleep(0.01)
    times.sort()
    pick = lambda q: times[min(len(times) - 1, int(q * len(times)))] * 1000 if times else float("nan")
    print("normal client %s: %d answered, %d failed; p50 %.1f ms, p99 %.1f ms, max %.1f ms" %
          (path, len(times), failed, pick(0.50), pick(0.99), times[-1] * 1000 if times else float("nan")))


def status_of(pid):
    out = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            k, _, v = line.partition(":")
            out[k] = v.strip()
    return out


def idle(port, count, seconds, pid):
    before = status_of(pid)
    sel = selectors.DefaultSelector()
    socks = []
    for i in range(count):
        s = open_from(address("127.3", i), port, blocking=True)
        s.sendall(b"GET /admin/login HTTP/1.1\r\nHost: bench\r\n\r\n")
        socks.append(s)
    answered = 0
    for s in socks:
        s.settimeout(30)
        got = b""
        while b"</html>" not in got:
            piece = s.recv(65536)
            if not piece:
                break
            got += piece
        if got.startswith(b"HTTP/1.1 200") and b"Connection: keep-alive" in got:
            answered += 1
    time.sleep(2)
    during = status_of(pid)
    time.sleep(max(0, seconds - 2))
    alive = 0
    for s in socks:
        s.setblocking(False)
        try:
            alive += 0 if s.recv(1) == b"" else 1
        except BlockingIOError:
            alive += 1
        except OSError:
            pass
    print("idle keep-alive: %d opened, %d answered, %d still open after %d s; server RSS %s -> %s, threads %s -> %s" %
          (count, answered, alive, seconds, before["VmRSS"], during["VmRSS"], before["Threads"], during["Threads"]))
    for s in socks:
        s.close()


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "slow":
        slow(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]))
    elif mode == "latency":
        latency(int(sys.argv[2]), float(sys.argv[3]), sys.argv[4])
    elif mode == "idle":
        idle(int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]))
    else:
        sys.exit(__doc__)
