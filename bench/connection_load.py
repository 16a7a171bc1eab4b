#!/usr/bin/env python3
"""Connection load on a web server on loopback (see README.md, connection-load.sh).

Holds IDLE keep-alive connections (each asks for one small document, then
stays silent; a connection the server closes is opened again) and SLOW
connections that send their request head one header line per second (cut
off by the server's head deadline, then opened again). Meanwhile it opens
FRESH connections one after another, one request each, and measures their
time to the answer; then it holds POLLS long polls and reads the server's
thread count. Clients use the source addresses 127.0.0.2 and up, a few hundred
connections each, so that the server's limit per address is not what is
measured. Bounded: every phase ends by itself.

    connection_load.py PORT PID [IDLE SLOW FRESH POLLS]
"""
import asyncio
import functools
import statistics
import sys
import time

PER_ADDRESS = 250
print = functools.partial(print, flush=True)  # noqa: A001 (progress while it runs)


def status_of(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return int(fields["VmRSS"].split()[0]) // 1024, int(fields["VmHWM"].split()[0]) // 1024, int(fields["Threads"])


class Load:
    def __init__(self, port):
        self.port = port
        self.opened = 0
        self.stop = asyncio.Event()
        self.open_now = 0

    def source(self, index):
        return (f"127.0.0.{2 + index // PER_ADDRESS}", 0)

    async def connect(self, index):
        return await asyncio.open_connection("127.0.0.1", self.port, local_addr=self.source(index))

    async def idle(self, index):
        request = b"GET /static/site.css HTTP/1.1\r\nHost: load\r\n\r\n"
        while not self.stop.is_set():
            try:
                reader, writer = await self.connect(index)
                self.open_now += 1
                writer.write(request)
                await writer.drain()
                await reader.readuntil(b"\r\n\r\n")
                # Silent until the server closes the connection.
                while not self.stop.is_set() and await reader.read(65536):
                    pass
            except (OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
                await asyncio.sleep(0.1)
            finally:
                self.open_now -= 1 if "writer" in locals() else 0
                if "writer" in locals():
                    writer.close()
                    del writer

    async def slow(self, index):
        while not self.stop.is_set():
            try:
                reader, writer = await self.connect(index)
                writer.write(b"GET /static/site.css HTTP/1.1\r\nHost: load\r\n")
                line = 0
                while not self.stop.is_set():
                    await asyncio.sleep(1)
                    writer.write(b"X-Slow-%d: v\r\n" % line)
                    await writer.drain()
                    line += 1
                writer.close()
            except (OSError, ConnectionError):
                await asyncio.sleep(0.1)

    async def fresh(self, count):
        times = []
        errors = 0
        for _ in range(count):
            started = time.monotonic()
            try:
                reader, writer = await asyncio.wait_for(
                    asyncio.open_connection("127.0.0.1", self.port), 10)
                writer.write(b"GET /demo/status.do HTTP/1.1\r\nHost: load\r\nConnection: close\r\n\r\n")
                answer = await asyncio.wait_for(reader.read(), 10)
                writer.close()
                if not answer.startswith(b"HTTP/1.1 200"):
                    errors += 1
            except (OSError, asyncio.TimeoutError):
                errors += 1
            times.append((time.monotonic() - started) * 1000)
            await asyncio.sleep(0.01)
        return times, errors

    async def poll(self, index, waiting):
        reader, writer = await self.connect(index)
        writer.write(b"GET /demo/poll.do?ms=30000 HTTP/1.1\r\nHost: load\r\nConnection: close\r\n\r\n")
        await writer.drain()
        waiting.append(writer)
        await reader.read()
        writer.close()


async def main():
    port, pid = int(sys.argv[1]), int(sys.argv[2])
    idle, slow, fresh, polls = (int(a) for a in (sys.argv[3:7] + ["1000", "300", "500", "50"][len(sys.argv[3:7]):]))
    load = Load(port)
    rss0, _, threads0 = status_of(pid)
    print(f"before: RSS {rss0} MB, {threads0} threads")
    tasks = [asyncio.create_task(load.idle(i)) for i in range(idle)]
    tasks += [asyncio.create_task(load.slow(idle + i)) for i in range(slow)]
    await asyncio.sleep(5)
    rss1, _, threads1 = status_of(pid)
    print(f"{idle} idle keep-alive and {slow} slow-header connections: RSS {rss1} MB, {threads1} threads")
    times, errors = await load.fresh(fresh)
    times.sort()
    p99 = times[int(len(times) * 0.99) - 1]
    print(f"fresh requests: {len(times)}, errors {errors}, median {statistics.median(times):.2f} ms, "
          f"p99 {p99:.2f} ms, max {times[-1]:.2f} ms")
    rss2, hwm2, threads2 = status_of(pid)
    print(f"after the fresh requests: RSS {rss2} MB (peak {hwm2} MB), {threads2} threads")
    load.stop.set()
    for task in tasks:
        task.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)
    await asyncio.sleep(1)
    _, _, threads3 = status_of(pid)
    waiting = []
    poll_tasks = []
    # The thread count must not follow the number of waiting polls.
    for total in (polls, 4 * polls):
        poll_tasks += [asyncio.create_task(load.poll(i, waiting)) for i in range(len(poll_tasks), total)]
        while len(waiting) < total:
            await asyncio.sleep(0.1)
        await asyncio.sleep(2)
        rss4, _, threads4 = status_of(pid)
        print(f"{total} waiting long polls: {threads4} threads (before them {threads3}), RSS {rss4} MB")
    times, errors = await load.fresh(20)
    print(f"fresh requests while they wait: {len(times)}, errors {errors}")
    for writer in waiting:
        writer.transport.abort()
    for task in poll_tasks:
        task.cancel()
    await asyncio.gather(*poll_tasks, return_exceptions=True)


asyncio.run(main())
