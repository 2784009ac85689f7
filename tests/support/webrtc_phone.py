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

The data channel has a peer connection of its own: {"type": "dc_offer", "sdp"} (the "dc" offer
payload) is answered with {"type": "dc_answer", "sdp"}; the channel's opening, closing and each
message it brings are told as {"type": "dc_open"}, {"type": "dc_closed"} and
{"type": "dc_message", "text"}; {"type": "dc_send", "text"} writes on it and {"type": "dc_close"}
closes it. {"type": "dc_rtt", "count"} times that many round trips, one after the other, of
{"t": "probe", "n"} frames the program echoes, and tells {"type": "dc_rtts", "ms": [...]}.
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
    dc_pc = None
    channel = None
    echo = {"n": None, "future": None}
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
        elif kind == "dc_offer":
            if dc_pc is not None:
                await dc_pc.close()
            dc_pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))

            def on_channel(ch):
                nonlocal channel
                channel = ch
                if ch.readyState == "open":
                    say({"type": "dc_open"})
                ch.on("open", lambda: say({"type": "dc_open"}))
                ch.on("close", lambda: say({"type": "dc_closed"}))
                def on_message(m):
                    text = m if isinstance(m, str) else m.decode("utf-8", "replace")
                    try:
                        frame = json.loads(text)
                    except ValueError:
                        frame = None
                    if (isinstance(frame, dict) and frame.get("t") == "probe" and echo["future"] is not None
                            and frame.get("n") == echo["n"] and not echo["future"].done()):
                        echo["future"].set_result(time.monotonic())
                        return
                    say({"type": "dc_message", "text": text})

                ch.on("message", on_message)

            dc_pc.on("datachannel", on_channel)
            offer = message.get("sdp", {})
            await dc_pc.setRemoteDescription(RTCSessionDescription(sdp=offer.get("sdp", ""), type="offer"))
            await dc_pc.setLocalDescription(await dc_pc.createAnswer())
            say({"type": "dc_answer", "sdp": {"sdp": dc_pc.localDescription.sdp, "type": dc_pc.localDescription.type}})
        elif kind == "dc_send":
            if channel is not None and channel.readyState == "open":
                channel.send(message.get("text", ""))
        elif kind == "dc_rtt":
            rtts = []
            for n in range(int(message.get("count", 100))):
                echo["n"] = 1_000_000 + n
                echo["future"] = loop.create_future()
                start = time.monotonic()
                channel.send(json.dumps({"t": "probe", "n": echo["n"]}, separators=(",", ":")))
                try:
                    done = await asyncio.wait_for(echo["future"], 10)
                except asyncio.TimeoutError:
                    break
                rtts.append((done - start) * 1000.0)
            echo["future"] = None
            say({"type": "dc_rtts", "ms": rtts})
        elif kind == "dc_close":
            if channel is not None:
                channel.close()
        elif kind == "close":
            if pc is not None:
                await pc.close()
                pc = None
            say({"type": "closed"})
    if pc is not None:
        await pc.close()
    if dc_pc is not None:
        await dc_pc.close()


if __name__ == "__main__":
    asyncio.run(main())
