#!/usr/bin/env python3
# A small stand-in for the model APIs the Claude Code CLI (/v1/messages) and the Codex CLI (/v1/responses)
# talk to, on 127.0.0.1 inside the test's own network namespace. The person's prompt picks the answer; after
# a tool's result it says "Done.".
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

QUESTION = {"questions": [{"question": "Which colour?", "header": "Colour", "multiSelect": False,
                           "options": [{"label": "Red", "description": "warm"},
                                       {"label": "Blue", "description": "cool"}]}]}
SCRIPTS = {
    "say hello": [("text", "Hello there.")],
    "use the tool": [("text", "Writing it."), ("tool", "Bash", {"command": "echo hi > out.txt", "description": "Write out.txt"})],
    "ask me": [("tool", "AskUserQuestion", QUESTION)],
    "use an agent": [("tool", "Agent", {"description": "Look around", "prompt": "sleep briefly",
                                         "subagent_type": "general-purpose"})],
    "plan it": [("tool", "ExitPlanMode", {"plan": "1. Write out.txt"})],
    "sleep briefly": [("tool", "Bash", {"command": "python3 -c 'import time; time.sleep(40)'",
                                        "description": "Wait forty seconds"})],
    "sleep a while": [("tool", "Bash", {"command": "python3 -c 'import time; time.sleep(120)'",
                                "description": "Wait two minutes"})],
}


def last_user(body):
    for message in reversed(body.get("messages", [])):
        if message.get("role") != "user":
            continue
        content = message.get("content")
        if isinstance(content, str):
            return content, False
        # The CLI adds reminders of its own in angle brackets, and a note before a prompt that follows an
        # interruption: the person's prompt is the last block of text.
        texts = [block.get("text", "") for block in content
                 if block.get("type") == "text" and not block.get("text", "").startswith("<")]
        return (texts[-1].strip() if texts else ""), any(block.get("type") == "tool_result" for block in content)
    return "", False


# Codex's requests list the conversation as items; the last one says whether a call's output came back.
def codex_answer(body):
    items = body.get("input", [])
    prompts = [index for index, item in enumerate(items) if item.get("role") == "user"]
    after = items[prompts[-1] + 1:] if prompts else items
    if any(item.get("type") == "function_call_output" for item in after):
        slow = any("sleep 20" in item.get("arguments", "") for item in after if item.get("type") == "function_call")
        return [("text", "Waited." if slow else "Done.")]
    last = items[prompts[-1]] if prompts else {}
    texts = [part.get("text", "") for part in last.get("content", []) if isinstance(part, dict)]
    prompt = texts[-1].strip() if texts else ""
    sys.stderr.write(f"model api: prompt {prompt}\n")
    # Under the on-request policy a command asking to leave the sandbox is put to the person first.
    if prompt in ("use the tool", "use another tool"):
        name = "out.txt" if prompt == "use the tool" else "other.txt"
        return [("tool", "exec_command", {"cmd": f"touch {name}", "sandbox_permissions": "require_escalated",
                                          "justification": f"Write {name}"})]
    if prompt == "use the slow tool":
        return [("tool", "exec_command", {"cmd": "sleep 20", "sandbox_permissions": "require_escalated",
                                          "justification": "Wait a while", "yield_time_ms": 60000})]
    if prompt == "sleep a while":
        return [("tool", "exec_command", {"cmd": "python3 -c 'import time; time.sleep(60)'",
                                          "yield_time_ms": 120000})]
    return [("text", "Hello there.")]


def answer(body):
    # The CLI's own side requests (titles, summaries) come without tools.
    if not body.get("tools"):
        return [("text", "Mock title")]
    # A prompt after an interrupted call comes with that call's result: the prompt decides.
    text, after_tool = last_user(body)
    if text == "fail now":
        return None
    if text in SCRIPTS:
        return SCRIPTS[text]
    return [("text", "Done." if after_tool else "Hello there.")]


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        sys.stderr.write("model api: " + (args[0] % args[1:]) + "\n")

    def reply_json(self, status, value):
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def event(self, name, data):
        self.wfile.write(f"event: {name}\ndata: {json.dumps(data)}\n\n".encode())
        self.wfile.flush()

    def codex_stream(self, body):
        self.send_response(200)
        self.send_header("content-type", "text/event-stream")
        self.end_headers()
        self.event("response.created", {"type": "response.created", "response": {"id": f"resp_{id(body)}"}})
        for index, block in enumerate(codex_answer(body)):
            if block[0] == "text":
                item = {"type": "message", "role": "assistant", "id": f"msg_{index}_{id(body)}",
                        "content": [{"type": "output_text", "text": block[1], "annotations": []}]}
            else:
                item = {"type": "function_call", "id": f"fc_{index}_{id(body)}", "call_id": f"call_{id(body)}",
                        "name": block[1], "arguments": json.dumps(block[2])}
            self.event("response.output_item.added", {"type": "response.output_item.added",
                                                      "output_index": index, "item": item})
            self.event("response.output_item.done", {"type": "response.output_item.done",
                                                     "output_index": index, "item": item})
        self.event("response.completed", {"type": "response.completed", "response": {
            "id": f"resp_{id(body)}", "usage": {
                "input_tokens": 5, "input_tokens_details": {"cached_tokens": 0}, "output_tokens": 7,
                "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 12}}})

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers.get("content-length", 0))) or b"{}")
        sys.stderr.write("model api: tools " + " ".join(sorted(tool.get("name") or tool.get("type", "")
                                                              for tool in body.get("tools", []))) + "\n")
        if self.path.startswith("/v1/responses"):
            return self.codex_stream(body)
        if not self.path.startswith("/v1/messages") or "count_tokens" in self.path:
            return self.reply_json(200, {"input_tokens": 10})
        blocks = answer(body)
        if blocks is None:
            return self.reply_json(400, {"type": "error", "error": {"type": "invalid_request_error",
                                                                   "message": "the mock refuses this prompt"}})
        self.send_response(200)
        self.send_header("content-type", "text/event-stream")
        self.end_headers()

        event = self.event
        event("message_start", {"type": "message_start", "message": {
            "id": f"msg_{id(body)}", "type": "message", "role": "assistant", "model": body.get("model", "mock"),
            "content": [], "stop_reason": None, "usage": {"input_tokens": 5, "output_tokens": 1}}})
        for index, block in enumerate(blocks):
            if block[0] == "text":
                event("content_block_start", {"type": "content_block_start", "index": index,
                                              "content_block": {"type": "text", "text": ""}})
                event("content_block_delta", {"type": "content_block_delta", "index": index,
                                              "delta": {"type": "text_delta", "text": block[1]}})
            else:
                event("content_block_start", {"type": "content_block_start", "index": index, "content_block": {
                    "type": "tool_use", "id": f"toolu_{index}_{id(body)}", "name": block[1], "input": {}}})
                event("content_block_delta", {"type": "content_block_delta", "index": index, "delta": {
                    "type": "input_json_delta", "partial_json": json.dumps(block[2])}})
            event("content_block_stop", {"type": "content_block_stop", "index": index})
        stop = "tool_use" if blocks[-1][0] == "tool" else "end_turn"
        event("message_delta", {"type": "message_delta", "delta": {"stop_reason": stop},
                                "usage": {"output_tokens": 20}})
        event("message_stop", {"type": "message_stop"})

    do_GET = do_POST


ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
