#!/usr/bin/env python3
"""A scripted model server for running the real agent CLIs offline in tests.

Speaks, on 127.0.0.1 only:
  * the Anthropic Messages API (POST /v1/messages, streamed as server-sent events, or one JSON
    body when the request does not ask for a stream), plus POST /v1/messages/count_tokens and
    GET /v1/models for `claude`;
  * the OpenAI Responses API (POST /v1/responses, server-sent events) for `codex`.

Usage: mock_model_server.py --script answers.json --log requests.jsonl [--port 0]
The first line on standard output is the port that was bound ("PORT <n>").

The script is a JSON object:
  {"answers": [ANSWER, ...], "default": ANSWER}
Each streamed main request takes the next answer in order; once they run out, "default" is used
(a short text when the script has none). An answer may carry "when": a substring that must occur
in the request body; such answers are taken out of order by the first request that matches, which
keeps side requests (titles, summaries) from eating the scripted ones.

ANSWER fields (all optional):
  "text":      assistant text (Markdown is just text here)
  "chunks":    the text is sent in this many deltas (default 3)
  "tool":      {"name": ..., "input": {...}}            -> a tool_use block (Anthropic) or a
               function_call item (OpenAI; "input" is sent as the JSON "arguments", and
               "name" defaults to the first function tool the request offered)
  "error":     {"status": 529, "type": "overloaded_error", "message": "..."}   HTTP error answer
  "stream_error": "message"   an `error` event in the middle of a 200 stream
  "delay_ms":  sleep before every event (a slow answer)
  "hang":      true: send the first event, then keep the connection open without answering
  "headers":   {"name": "value"}  extra response headers of the stream (codex reads its rate
               limits from x-codex-primary-used-percent, -window-minutes, -reset-at and the
               same for secondary)
  "usage":     {"input_tokens": n, "output_tokens": n, "cache_read_input_tokens": n,
                "cache_creation_input_tokens": n}

What the real CLIs send (seen with Claude Code 2.1.347 and codex-cli 0.177.3):
  * claude -p (and the interactive claude, once ~/.claude.json is seeded) POSTs only
    /v1/messages?beta=true with "stream": true, one request per model turn; its tools come in
    "tools" and a tool result comes back as a "tool_result" block in the next request's last user
    message. Its stream-json output repeats a message's usage on every content block it prints.
    count_tokens, GET /v1/models and non-streamed requests (titles, quota probes) were not seen
    with these settings; they are answered anyway and take no scripted answer.
    It retries a failed request (even a 400, about four tries in quick succession), so an error
    meant to reach the CLI's output is best scripted as the "default" answer. A 400 then ends the
    run with an assistant text "API Error: 400 <message>" and a result with "is_error": true.
  * codex exec POSTs /v1/responses with "stream": true and nothing else; a function call's output
    comes back as a "function_call_output" item of the next request's "input". Its shell tool is
    the function "exec_command" taking {"cmd": "..."}; it reports the command it ran as one text
    ("/bin/bash -lc '...'"). It wants a CODEX_HOME outside the system temporary folder, takes the
    message from standard input when the prompt argument is "-", and "exec review" needs
    --uncommitted (or --base/--commit) unless instructions are given. The usage in its
    "turn.completed" counts the whole thread so far, not just the turn. A model it has no
    metadata for shows up as an "error" item in its stream; harmless.
Every request is appended to the log as one JSON line: {"method", "path", "headers", "body"}.
"""

import argparse
import json
import sys
import threading
import time
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
STATE = {"answers": [], "default": {"text": "OK"}, "log": None, "served": 0}


def load_script(path):
    with open(path, "r", encoding="utf-8") as f:
        script = json.load(f)
    STATE["answers"] = list(script.get("answers", []))
    if "default" in script:
        STATE["default"] = script["default"]


def next_answer(body_text):
    with LOCK:
        for i, answer in enumerate(STATE["answers"]):
            when = answer.get("when")
            if when is not None and when in body_text:
                return STATE["answers"].pop(i)
        for i, answer in enumerate(STATE["answers"]):
            if answer.get("when") is None:
                return STATE["answers"].pop(i)
        return STATE["default"]


def log_request(method, path, headers, body):
    entry = {
        "method": method,
        "path": path,
        # Never log credentials, even fake ones.
        "headers": {k.lower(): v for k, v in headers.items()
                    if k.lower() not in ("authorization", "x-api-key")},
        "body": body,
    }
    with LOCK:
        if STATE["log"]:
            with open(STATE["log"], "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")


def split_text(text, parts):
    parts = max(1, int(parts))
    if not text:
        return [""]
    size = max(1, -(-len(text) // parts))
    return [text[i:i + size] for i in range(0, len(text), size)]


def usage_of(answer, default_in=12, default_out=7):
    u = answer.get("usage") or {}
    return {
        "input_tokens": int(u.get("input_tokens", default_in)),
        "output_tokens": int(u.get("output_tokens", default_out)),
        "cache_creation_input_tokens": int(u.get("cache_creation_input_tokens", 0)),
        "cache_read_input_tokens": int(u.get("cache_read_input_tokens", 0)),
    }


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "MockModel/1"

    def log_message(self, fmt, *args):  # keep test output quiet
        pass

    # ---- plumbing -----------------------------------------------------------------------
    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length > 0 else b""
        try:
            return raw, json.loads(raw.decode("utf-8")) if raw else None
        except ValueError:
            return raw, None

    def send_json(self, status, obj):
        data = json.dumps(obj).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("request-id", "req_mock")
        self.end_headers()
        self.wfile.write(data)

    def start_stream(self, answer=None):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("request-id", "req_mock")
        for name, value in ((answer or {}).get("headers") or {}).items():
            self.send_header(str(name), str(value))
        self.end_headers()

    def chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def end_stream(self):
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def event(self, answer, name, obj):
        delay = answer.get("delay_ms")
        if delay:
            time.sleep(float(delay) / 1000.0)
        self.chunk(("event: %s\ndata: %s\n\n" % (name, json.dumps(obj))).encode("utf-8"))

    def hang(self):
        # Keep the connection open until the client goes away.
        try:
            while True:
                time.sleep(0.5)
                self.chunk(b": keep-alive\n\n")
        except OSError:
            pass

    # ---- routes -------------------------------------------------------------------------
    def do_GET(self):
        log_request("GET", self.path, dict(self.headers), None)
        path = self.path.split("?")[0]
        if path in ("/v1/models", "/models"):
            self.send_json(200, {"data": [], "models": [], "object": "list", "has_more": False})
        elif path == "/health":
            self.send_json(200, {"ok": True})
        else:
            self.send_json(404, {"error": {"type": "not_found_error", "message": "no route " + path}})

    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        raw, body = self.read_body()
        log_request("POST", self.path, dict(self.headers), body if body is not None else raw.decode("utf-8", "replace"))
        path = self.path.split("?")[0]
        try:
            if path == "/v1/messages/count_tokens":
                self.send_json(200, {"input_tokens": 42})
            elif path == "/v1/messages":
                self.anthropic(raw, body or {})
            elif path == "/v1/responses":
                self.openai(raw, body or {})
            else:
                self.send_json(404, {"error": {"type": "not_found_error", "message": "no route " + path}})
        except (BrokenPipeError, ConnectionResetError):
            pass

    # ---- Anthropic Messages API -----------------------------------------------------------
    def anthropic(self, raw, body):
        model = body.get("model", "claude-sonnet-4-5-20250929")
        if not body.get("stream"):
            # Side requests (titles, quota probes) get a plain answer and use up no script.
            self.send_json(200, {
                "id": "msg_" + uuid.uuid4().hex[:20], "type": "message", "role": "assistant",
                "model": model, "content": [{"type": "text", "text": "Mock title"}],
                "stop_reason": "end_turn", "stop_sequence": None,
                "usage": {"input_tokens": 5, "output_tokens": 2,
                          "cache_creation_input_tokens": 0, "cache_read_input_tokens": 0}})
            return
        answer = next_answer(raw.decode("utf-8", "replace"))
        with LOCK:
            STATE["served"] += 1
        err = answer.get("error")
        if err:
            self.send_json(int(err.get("status", 500)), {
                "type": "error",
                "error": {"type": err.get("type", "api_error"), "message": err.get("message", "mock error")}})
            return
        usage = usage_of(answer)
        msg_id = "msg_" + uuid.uuid4().hex[:20]
        self.start_stream(answer)
        start_usage = dict(usage)
        start_usage["output_tokens"] = 1
        self.event(answer, "message_start", {"type": "message_start", "message": {
            "id": msg_id, "type": "message", "role": "assistant", "model": model, "content": [],
            "stop_reason": None, "stop_sequence": None, "usage": start_usage}})
        if answer.get("hang"):
            self.hang()
            return
        index = 0
        text = answer.get("text")
        if text is not None:
            self.event(answer, "content_block_start", {"type": "content_block_start", "index": index,
                                                       "content_block": {"type": "text", "text": ""}})
            self.event(answer, "ping", {"type": "ping"})
            for piece in split_text(text, answer.get("chunks", 3)):
                self.event(answer, "content_block_delta", {"type": "content_block_delta", "index": index,
                                                           "delta": {"type": "text_delta", "text": piece}})
            self.event(answer, "content_block_stop", {"type": "content_block_stop", "index": index})
            index += 1
        if answer.get("stream_error"):
            self.event(answer, "error", {"type": "error", "error": {
                "type": "overloaded_error", "message": answer["stream_error"]}})
            self.end_stream()
            return
        tool = answer.get("tool")
        if tool:
            args = json.dumps(tool.get("input", {}))
            self.event(answer, "content_block_start", {"type": "content_block_start", "index": index,
                                                       "content_block": {"type": "tool_use",
                                                                         "id": "toolu_" + uuid.uuid4().hex[:20],
                                                                         "name": tool.get("name", "Bash"),
                                                                         "input": {}}})
            half = len(args) // 2
            for piece in (args[:half], args[half:]):
                self.event(answer, "content_block_delta", {"type": "content_block_delta", "index": index,
                                                           "delta": {"type": "input_json_delta",
                                                                     "partial_json": piece}})
            self.event(answer, "content_block_stop", {"type": "content_block_stop", "index": index})
        self.event(answer, "message_delta", {"type": "message_delta",
                                             "delta": {"stop_reason": "tool_use" if tool else "end_turn",
                                                       "stop_sequence": None},
                                             "usage": {"output_tokens": usage["output_tokens"]}})
        self.event(answer, "message_stop", {"type": "message_stop"})
        self.end_stream()

    # ---- OpenAI Responses API --------------------------------------------------------------
    def openai(self, raw, body):
        answer = next_answer(raw.decode("utf-8", "replace"))
        with LOCK:
            STATE["served"] += 1
        err = answer.get("error")
        if err:
            self.send_json(int(err.get("status", 500)), {"error": {
                "type": err.get("type", "server_error"), "message": err.get("message", "mock error"),
                "code": err.get("code")}})
            return
        usage = usage_of(answer)
        resp_id = "resp_" + uuid.uuid4().hex[:20]
        model = body.get("model", "gpt-mock")
        self.start_stream(answer)
        base = {"id": resp_id, "object": "response", "created_at": int(time.time()), "model": model,
                "status": "in_progress", "output": []}
        self.event(answer, "response.created", {"type": "response.created", "response": base})
        if answer.get("hang"):
            self.hang()
            return
        output = []
        index = 0
        text = answer.get("text")
        if text is not None:
            item_id = "msg_" + uuid.uuid4().hex[:20]
            self.event(answer, "response.output_item.added", {
                "type": "response.output_item.added", "output_index": index,
                "item": {"type": "message", "id": item_id, "role": "assistant", "status": "in_progress",
                         "content": []}})
            for piece in split_text(text, answer.get("chunks", 3)):
                self.event(answer, "response.output_text.delta", {
                    "type": "response.output_text.delta", "item_id": item_id, "output_index": index,
                    "content_index": 0, "delta": piece})
            item = {"type": "message", "id": item_id, "role": "assistant", "status": "completed",
                    "content": [{"type": "output_text", "text": text, "annotations": []}]}
            self.event(answer, "response.output_item.done", {"type": "response.output_item.done",
                                                             "output_index": index, "item": item})
            output.append(item)
            index += 1
        if answer.get("stream_error"):
            self.event(answer, "response.failed", {"type": "response.failed", "response": dict(
                base, status="failed", error={"code": "server_error", "message": answer["stream_error"]})})
            self.end_stream()
            return
        tool = answer.get("tool")
        if tool:
            name = tool.get("name") or self.first_function_tool(body) or "shell"
            item = {"type": "function_call", "id": "fc_" + uuid.uuid4().hex[:20],
                    "call_id": "call_" + uuid.uuid4().hex[:20], "name": name,
                    "arguments": json.dumps(tool.get("input", {})), "status": "completed"}
            self.event(answer, "response.output_item.added", {"type": "response.output_item.added",
                                                              "output_index": index, "item": item})
            self.event(answer, "response.output_item.done", {"type": "response.output_item.done",
                                                             "output_index": index, "item": item})
            output.append(item)
        done = dict(base, status="completed", output=output, usage={
            "input_tokens": usage["input_tokens"],
            "input_tokens_details": {"cached_tokens": usage["cache_read_input_tokens"]},
            "output_tokens": usage["output_tokens"],
            "output_tokens_details": {"reasoning_tokens": 0},
            "total_tokens": usage["input_tokens"] + usage["output_tokens"]})
        self.event(answer, "response.completed", {"type": "response.completed", "response": done})
        self.end_stream()

    @staticmethod
    def first_function_tool(body):
        for t in body.get("tools") or []:
            if isinstance(t, dict) and t.get("type") == "function" and t.get("name"):
                return t["name"]
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", default="")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    load_script(args.script)
    STATE["log"] = args.log or None
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
