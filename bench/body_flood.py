#!/usr/bin/env python3
"""Many large request bodies at once against a web server on loopback (see
README.md, body-flood.sh).

Opens CONNECTIONS connections together, each posting a body of MIB MiB
(application/octet-stream) to TARGET; a connection stops sending as soon as
its answer arrives (a server may answer before it has read the body). Reads
the server's resident memory from /proc meanwhile, and prints the answers by
status, the memory before, at its peak (VmHWM), once every connection has
closed and a few seconds later. Clients use the source addresses 127.0.0.2
and up, 40 connections each, so that neither the server's connection limit
per address nor its share of the body budget per client is what is
measured: 600 connections come from 15 addresses, enough to take the whole
budget. Bounded: every connection ends within DEADLINE seconds.

    body_flood.py PORT PID [CONNECTIONS MIB TARGET]
"""
import asyncio
import collections
import functools
import sys
import time

PER_ADDRESS = 40
DEADLINE = 180
PIECE = 64 * 1024
print = functools.partial(print, flush=True)  # noqa: A001 (progress while it runs)


def memory_of(pid):
    """VmRSS and VmHWM in MiB."""
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return int(fields["VmRSS"].split()[0]) // 1024, int(fields["VmHWM"].split()[0]) // 1024


async def post(index, port, target, body, statuses):
    source = (f"127.0.0.{2 + index // PER_ADDRESS}", 0)
    head = (f"POST {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
            f"Content-Type: application/octet-stream\r\nContent-Length: {len(body)}\r\n"
            "Connection: close\r\n\r\n").encode()
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=source)
    except OSError as error:
        statuses[f"no connection ({error.__class__.__name__})"] += 1
        return

    async def send():
        writer.write(head)
        view = memoryview(body)
        for offset in range(0, len(body), PIECE):
            writer.write(view[offset:offset + PIECE])
            await writer.drain()

    sending = asyncio.ensure_future(send())
    try:
        status_line = await reader.readline()
        parts = status_line.split()
        statuses[parts[1].decode() if len(parts) > 1 else "closed without an answer"] += 1
    except (OSError, asyncio.IncompleteReadError) as error:
        statuses[f"reset ({error.__class__.__name__})"] += 1
    finally:
        sending.cancel()
        try:
            await sending
        except (OSError, asyncio.CancelledError):
            pass
        writer.close()
        try:
            await writer.wait_closed()
        except OSError:
            pass


async def flood(port, pid, connections, mib, target):
    body = b"x" * (mib << 20)
    statuses = collections.Counter()
    peak_sampled = 0
    done = asyncio.Event()

    async def sample():
        nonlocal peak_sampled
        while not done.is_set():
            peak_sampled = max(peak_sampled, memory_of(pid)[0])
            await asyncio.sleep(0.05)

    sampler = asyncio.ensure_future(sample())
    started = time.monotonic()
    tasks = [asyncio.ensure_future(post(i, port, target, body, statuses)) for i in range(connections)]
    finished, unfinished = await asyncio.wait(tasks, timeout=DEADLINE)
    for task in unfinished:
        task.cancel()
    statuses["unfinished at the deadline"] += len(unfinished)
    done.set()
    await sampler
    return statuses, peak_sampled, time.monotonic() - started


def main():
    port, pid = int(sys.argv[1]), int(sys.argv[2])
    connections = int(sys.argv[3]) if len(sys.argv) > 3 else 600
    mib = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    target = sys.argv[5] if len(sys.argv) > 5 else "/nodrix/checkOnline.do"
    before, _ = memory_of(pid)
    print(f"{connections} connections, {mib} MiB each, to {target}")
    print(f"resident memory before: {before} MB")
    statuses, peak_sampled, seconds = asyncio.run(flood(port, pid, connections, mib, target))
    closed, peak = memory_of(pid)
    print(f"answers: {dict(sorted((str(k), v) for k, v in statuses.items()))} in {seconds:.1f} s")
    print(f"resident memory at its peak: {peak} MB (sampled every 50 ms: {peak_sampled} MB)")
    print(f"resident memory once all connections closed: {closed} MB")
    time.sleep(5)
    print(f"resident memory 5 s later: {memory_of(pid)[0]} MB")


if __name__ == "__main__":
    main()
