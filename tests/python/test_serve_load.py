"""Load and faults on loopback: 50 concurrent clients post to /v1/analyze and
/v1/query while the rules are reloaded every second and a few clients send
half a body and stall. Every answer must be the library's (under the rules
before or after a reload) and none may fail.

The run lasts KESTRUNE_LOAD_SECONDS seconds (default 3; the figures in the
README come from 20) against KESTRUNE_LOAD_WORKERS worker processes
(default 1). Requests per second and p50/p99 latencies are printed
and written to build-artefacts/serve/load.json; they are not asserted.
"""

import asyncio
import json
import os
import random
import time

import pytest

pytest.importorskip("starlette")
pytest.importorskip("uvicorn")

from test_serve import ARTEFACTS, TRAVEL, TRAVEL_MORE, ServeProcess  # noqa: E402

from _kestrune import query  # noqa: E402

from kestrune import AnalyzerSpec  # noqa: E402
from kestrune.descriptions import query_record as _query_record  # noqa: E402
from kestrune.serve.api import api_token  # noqa: E402

CLIENTS = 50
SECONDS = min(float(os.environ.get("KESTRUNE_LOAD_SECONDS", "3")), 20.0)
WORKERS = os.environ.get("KESTRUNE_LOAD_WORKERS", "1")

TEXTS = [
    "The quick brown fox's jumps over the lazy dogs",
    "Café au lait at 12:30, naïve résumé — ÉCOLE",
    "Running runners ran; the bridges were crossed twice",
    "",
    "Search engineers debug analysis and synonyms on screens " * 8,
]
QUERIES = ['+nyc "big apple" -cheap hotels', "hotel", "cheap nyc", "new york", '"the hotels"']


def _query_answers(rules_text):
    options = query.QueryAnalysisOptions(rewrites=query.RewriteLoader().parse(rules_text))
    analyzer = query.QueryAnalyzer(AnalyzerSpec().get(), options)
    return {q: _query_record(analyzer.analyze(q)) for q in QUERIES}


def _percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(int(fraction * len(ordered)), len(ordered) - 1)]


async def _stall(port, seconds):
    """Sends headers and half a body, then nothing: the server must answer
    408 and close, and not slow the others down."""
    closed = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        writer.write(b"POST /v1/analyze HTTP/1.1\r\nHost: x\r\nContent-Length: 64\r\n\r\n{\"te")
        await writer.drain()
        answer = await asyncio.wait_for(reader.read(), 30)
        assert answer.startswith(b"HTTP/1.1 408"), answer[:80]
        closed += 1
        writer.close()
    return closed


class _Connection:
    """One keep-alive HTTP/1.1 connection that posts JSON. httpx's pool of
    fifty asynchronous connections costs more than the server it measures,
    so the load comes from these."""

    def __init__(self, port):
        self.port = port
        self.streams = None

    async def post(self, path, body):
        if self.streams is None:
            self.streams = await asyncio.open_connection("127.0.0.1", self.port)
        reader, writer = self.streams
        data = json.dumps(body).encode()
        writer.write(b"POST %s HTTP/1.1\r\nHost: load\r\nContent-Type: application/json\r\n"
                     b"Content-Length: %d\r\n\r\n%s" % (path.encode(), len(data), data))
        head = (await reader.readuntil(b"\r\n\r\n")).decode("latin-1").split("\r\n")
        fields = dict(line.lower().split(": ", 1) for line in head[1:] if ": " in line)
        answer = await reader.readexactly(int(fields["content-length"]))
        if fields.get("connection") == "close":
            self.close()
        return int(head[0].split()[1]), json.loads(answer)

    def close(self):
        if self.streams is not None:
            self.streams[1].close()
            self.streams = None


async def _load(server, rules_path):
    analyses = {t: {"tokens": [api_token(r) for r in AnalyzerSpec().analyze_records(t)]}
                for t in TEXTS}
    queries = [_query_answers(TRAVEL), _query_answers(TRAVEL_MORE)]
    latencies = []
    failures = []
    end = time.monotonic() + SECONDS

    async def client(number):
        rng = random.Random(number)
        connection = _Connection(server.port)
        while time.monotonic() < end:
            if rng.random() < 0.5:
                text = rng.choice(TEXTS)
                path, body, allowed = "/v1/analyze", {"text": text}, [analyses[text]]
            else:
                text = rng.choice(QUERIES)
                path, body = "/v1/query", {"query": text}
                allowed = [answers[text] for answers in queries]
            started = time.perf_counter()
            try:
                status, answer = await connection.post(path, body)
            except (OSError, ValueError, asyncio.IncompleteReadError) as e:
                failures.append(f"{path}: {e!r}")
                connection.close()
                continue
            latencies.append(time.perf_counter() - started)
            if status != 200 or answer not in allowed:
                failures.append(f"{path} {text!r}: {status} {str(answer)[:200]}")
        connection.close()

    async def reloader():
        reloads = 0
        connection = _Connection(server.port)
        while time.monotonic() < end - 1:
            await asyncio.sleep(1)
            rules_path.write_text(TRAVEL_MORE if reloads % 2 == 0 else TRAVEL, encoding="utf-8")
            status, answer = await connection.post("/v1/reload", {})
            if status != 200:
                failures.append(f"reload: {status} {answer}")
            reloads += 1
        connection.close()
        return reloads

    started = time.perf_counter()
    results = await asyncio.gather(reloader(), _stall(server.port, SECONDS),
                                   *(client(n) for n in range(CLIENTS)))
    elapsed = time.perf_counter() - started
    return latencies, failures, elapsed, results[0], results[1]


def test_load_with_reloads_and_stalled_clients(tmp_path):
    rules_path = tmp_path / "travel.rules"
    rules_path.write_text(TRAVEL, encoding="utf-8")
    server = ServeProcess(tmp_path, "--rules", "travel.rules", "--body-timeout", "1",
                          "--workers", WORKERS)
    try:
        latencies, failures, elapsed, reloads, stalled = asyncio.run(_load(server, rules_path))
    finally:
        server.stop()
    assert failures == []
    assert latencies and stalled >= 1
    assert reloads >= (1 if SECONDS >= 2 else 0)
    figures = {
        "clients": CLIENTS,
        "workers": int(WORKERS),
        "seconds": round(elapsed, 1),
        "requests": len(latencies),
        "requests_per_second": round(len(latencies) / elapsed),
        "p50_ms": round(_percentile(latencies, 0.50) * 1000, 1),
        "p99_ms": round(_percentile(latencies, 0.99) * 1000, 1),
        "reloads": reloads,
        "stalled_clients_dropped": stalled,
    }
    print("\nload:", json.dumps(figures))
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    (ARTEFACTS / "load.json").write_text(json.dumps(figures, indent=2) + "\n")
