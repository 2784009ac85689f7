#!/usr/bin/python3
"""The phone's WebRTC end for tests and benchmarks: an aiortc peer, independent of the program.

It gathers on 127.0.0.1 only and uses no STUN or TURN server. It speaks JSON lines: on standard
input the offers ("rtc" payloads as the program sends them) and {"type": "close"}; on standard
output {"type": "answer", "sdp": {"sdp", "type"}}, {"type": "state", "state"} as the connection
changes, and for every decoded frame {"type": "frame", "w", "h", "at", "pts", "stamp"}: "at" is
time.monotonic() (the same clock as the fake device's frames_sent_at), "pts" the frame's
presentation time in seconds as the sender stamped it, "stamp" the counter a benchmark stamps
into the picture's top rows (16 blocks, white for a 1 bit, lowest bit first), or null when
--stamps was not given.
"""
import asyncio
import json
import sys
import time

import aioice.ice

aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]

from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription  # noqa: E402

STAMP_BITS = 16


def say(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def read_stamp(frame):
    plane = frame.planes[0]
    data = bytes(plane)
    stride = plane.line_size
    block = frame.width // STAMP_BITS
    row = min(frame.height - 1, max(0, block // 2))
    value = 0
    for bit in range(STAMP_BITS):
        x = bit * block + block // 2
        if data[row * stride + x] > 128:
            value |= 1 << bit
    return value


async def watch(track, stamps):
    while True:
        try:
            frame = await track.recv()
        except Exception:
            return
        pts = float(frame.pts * frame.time_base) if frame.pts is not None and frame.time_base else None
        say({"type": "frame", "w": frame.width, "h": frame.height, "at": time.monotonic(), "pts": pts,
             "stamp": read_stamp(frame) if stamps else None})


async def main():
    stamps = "--stamps" in sys.argv
    pc = None
    tasks = []
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            break
        try:
            message = json.loads(line)
        except ValueError:
            continue
        kind = message.get("type")
        if kind == "offer":
            if pc is not None:
                await pc.close()
            pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))

            def changed(pc=pc):
                say({"type": "state", "state": pc.connectionState})

            pc.on("connectionstatechange", changed)

            def on_track(track):
                if track.kind == "video":
                    tasks.append(asyncio.ensure_future(watch(track, stamps)))

            pc.on("track", on_track)
            offer = message.get("sdp", {})
            await pc.setRemoteDescription(RTCSessionDescription(sdp=offer.get("sdp", ""), type="offer"))
            await pc.setLocalDescription(await pc.createAnswer())
            say({"type": "answer", "sdp": {"sdp": pc.localDescription.sdp, "type": pc.localDescription.type}})
        elif kind == "close":
            if pc is not None:
                await pc.close()
                pc = None
            say({"type": "closed"})
    if pc is not None:
        await pc.close()


if __name__ == "__main__":
    asyncio.run(main())
