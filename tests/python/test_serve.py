"""kestrune serve: the JSON API against a real server on a loopback port.

ServeProcess and the fixtures here are shared with test_serve_browser.py and
test_serve_load.py.
"""

import json
import os
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

httpx = pytest.importorskip("httpx")
pytest.importorskip("starlette")
pytest.importorskip("uvicorn")

from _kestrune import query  # noqa: E402

from kestrune import AnalyzerSpec  # noqa: E402
from kestrune.serve.api import api_token  # noqa: E402

# Screenshots and load figures: build-artefacts/serve/, or under the
# directory KESTRUNE_TEST_ARTEFACTS names.
ARTEFACTS = Path(os.environ.get("KESTRUNE_TEST_ARTEFACTS",
                                Path(__file__).resolve().parents[2] / "build-artefacts")) / "serve"

TRAVEL = """\
# travel
nyc -> new york;
new york ~> manhattan;
cheap => budget;
hotel => inn; hotel ~> motel;
"""

# The same rules with one more canonical rule, for reloads.
TRAVEL_MORE = TRAVEL + "hotel -> lodging;\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ServeProcess:
    """`python -m kestrune serve ARGS` on a free loopback port, run from
    directory; its standard error goes to a file beside it."""

    def __init__(self, directory, *args):
        self.directory = Path(directory)
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        self.log = self.directory / f"serve-{self.port}.log"
        env = dict(os.environ, PYTHONIOENCODING="utf-8")
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(
                [sys.executable, "-m", "kestrune", "serve", "--port", str(self.port), *args],
                cwd=self.directory, stdout=log, stderr=log, env=env)
        deadline = time.monotonic() + 60
        while True:
            if self.process.poll() is not None:
                raise RuntimeError(f"serve exited with {self.process.returncode}: {self.stderr()}")
            try:
                if httpx.get(self.url + "/v1/health", timeout=2).status_code == 200:
                    break
            except httpx.TransportError:
                pass
            if time.monotonic() > deadline:
                self.stop()
                raise RuntimeError(f"serve did not start: {self.stderr()}")
            time.sleep(0.1)
        self.client = httpx.Client(base_url=self.url, timeout=30)

    def stderr(self):
        return self.log.read_text(encoding="utf-8", errors="replace")

    def post(self, path, body):
        return self.client.post(path, json=body)

    def generation(self):
        return self.client.get("/v1/health").json()["rules"]["generation"]

    def stop(self):
        if getattr(self, "client", None) is not None:
            self.client.close()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def wait_for(condition, seconds=20):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("condition not met in time")
        time.sleep(0.05)


@pytest.fixture(scope="module")
def served(tmp_path_factory):
    """A server on travel.rules, started from the directory that holds it."""
    directory = tmp_path_factory.mktemp("serve")
    (directory / "travel.rules").write_text(TRAVEL, encoding="utf-8")
    server = ServeProcess(directory, "--rules", "travel.rules", "--max-body", "100000",
                          "--max-texts", "50", "--body-timeout", "1")
    yield server
    server.stop()


def cli_json(directory, *args):
    """The JSON lines kestrune prints for ARGS, run from directory."""
    result = subprocess.run([sys.executable, "-m", "kestrune", *args], cwd=directory,
                            capture_output=True, text=True, encoding="utf-8", timeout=120)
    assert result.returncode in (0, 1), result.stderr
    return [json.loads(line) for line in result.stdout.splitlines()]


# Analysis --------------------------------------------------------------------

TEXTS = ["The quick brown fox's jumps over the lazy dogs", "", "Café au lait, 12:30 — NYC!"]


@pytest.mark.parametrize("options", [None, {"stemming": False, "ascii_folding": True},
                                     {"stop_words": ["quick"], "use_default_stop_words": False,
                                      "stem_exclusion_set": ["jumps"]}])
def test_analyze_and_terms_match_the_library(served, options):
    desc = AnalyzerSpec(**(options or {}))
    body = {} if options is None else {"options": options}
    one = served.post("/v1/analyze", {"text": TEXTS[0], **body})
    assert one.status_code == 200
    assert one.json() == {"tokens": [api_token(r) for r in desc.analyze_records(TEXTS[0])]}
    assert set(one.json()["tokens"][0]) == {"text", "start", "end", "position", "increment",
                                            "keyword"}
    many = served.post("/v1/analyze", {"texts": TEXTS, **body}).json()
    assert many == {"tokens": [[api_token(r) for r in desc.analyze_records(t)] for t in TEXTS]}
    assert served.post("/v1/terms", {"text": TEXTS[0], **body}).json() == {
        "terms": desc.analyze_terms(TEXTS[0])}
    assert served.post("/v1/terms", {"texts": TEXTS, **body}).json() == {
        "terms": [desc.analyze_terms(t) for t in TEXTS]}


def test_analyze_explain_is_the_command_lines_stages(served):
    text = "The Dogs' CAFÉS running"
    options = {"ascii_folding": True, "stem_exclusion_set": ["running"]}
    answer = served.post("/v1/analyze", {"text": text, "explain": True, "options": options}).json()
    lines = cli_json(served.directory, "analyze", "--explain", "--json", "--ascii-folding",
                     "--keep", _words(served.directory, "running"), text)
    stages = [(s["name"], t) for s in answer["stages"] for t in s["tokens"]]
    assert [(line.pop("stage"), api_token(line))
            for line in lines if line.pop("input") == 1] == stages
    assert answer["stages"][-1]["tokens"] == answer["tokens"]
    assert answer["tokens"] == [api_token(r) for r in AnalyzerSpec(
        **{**options, "stem_exclusion_set": {"running"}}).analyze_records(text)]


def _words(directory, *words):
    path = Path(directory) / "words.txt"
    path.write_text("".join(w + "\n" for w in words), encoding="utf-8")
    return str(path)


def test_text_is_utf8_with_replacement(served):
    # Ill-formed bytes and a lone surrogate escape each become U+FFFD.
    raw = b'{"text": "caf\xc3 \xff dogs"}'
    answer = served.client.post("/v1/terms", content=raw,
                                headers={"Content-Type": "application/json"})
    assert answer.status_code == 200
    assert answer.json()["terms"] == AnalyzerSpec().analyze_terms(
        raw.decode("utf-8", "replace")[10:-2])
    lone = served.client.post("/v1/analyze", content=b'{"text": "a\\ud800b dogs"}')
    assert lone.json()["tokens"] == [api_token(r)
                                     for r in AnalyzerSpec().analyze_records("a\ufffdb dogs")]


# Query and rules ---------------------------------------------------------------

QUERIES = ['+NYC "the hotels" -cheap the', "", "hotel", 'x "unterminated',
           "cheap new york hotels", '"love the nyc lights"~3 ny*']


@pytest.mark.parametrize("flags", [[], ["--explain"], ["--spans"], ["--spans", "--explain"]])
def test_query_answers_as_query_json(served, flags):
    expected = cli_json(served.directory, "query", "--json", *flags, "--rules", "travel.rules",
                        *QUERIES)
    body = {"explain": "--explain" in flags, "spans": "--spans" in flags}
    assert [served.post("/v1/query", {"query": q, **body}).json() for q in QUERIES] == expected
    assert served.post("/v1/query", {"queries": QUERIES, **body}).json() == {"queries": expected}
    if flags == ["--explain"]:
        step = expected[0]["clauses"][0]["steps"][0]
        assert step["rule"]["source"] == {"file": "travel.rules", "line": 2, "column": 1}
    if flags == ["--spans"]:
        # A rule matched the words "new york" inside the longer query.
        assert expected[4]["clauses"][1]["words"] == [1, 2]


def test_query_with_posted_rules_and_options(served, analyzer):
    rules = "nyc -> new york;\n\ncar => auto; auto ~> car;"
    answer = served.post("/v1/query", {"query": "cars nyc", "rules": rules, "explain": True,
                                       "dedupe": False}).json()
    options = query.QueryAnalysisOptions(rewrites=query.RewriteLoader().parse(rules),
                                         deduplicate_alternatives=False)
    expected = query.QueryAnalyzer(analyzer, options).analyze("cars nyc")
    assert [c["terms"] for c in answer["clauses"]] == [c.terms for c in expected.clauses]
    alternative = answer["clauses"][0]["alternatives"][0]
    assert alternative["rule"]["source"] == {"file": "<rules>", "line": 3, "column": 1}
    unstemmed = served.post("/v1/query", {"query": "Cars", "options": {"stemming": False}})
    assert unstemmed.json()["clauses"][0]["terms"] == ["cars"]


PROBLEMS = """\
nyc -> new york;
the -> a;
new york -> nyc;
car => auto;
car => auto;
"""


def test_check_rules_answers_as_check_rules_json_with_diagnostics(served):
    (served.directory / "problems.rules").write_text(PROBLEMS, encoding="utf-8")
    [expected] = cli_json(served.directory, "check-rules", "--json", "problems.rules")
    answer = served.post("/v1/check-rules", {"rules": PROBLEMS}).json()
    for rule in expected["rules"]:
        rule["source"]["file"] = "<rules>"
    assert answer["rules"] == expected["rules"]
    assert answer["issues"] == expected["issues"] and expected["issues"]
    assert [(d["severity"], d["code"], d["rule_indices"]) for d in answer["diagnostics"]] == [
        (i["severity"], i["code"], i["rule_indices"]) for i in expected["issues"]]
    # Each diagnostic sits at the statement of its first rule.
    for diagnostic in answer["diagnostics"]:
        source = expected["rules"][diagnostic["rule_indices"][0]]["source"]
        assert (diagnostic["line"], diagnostic["column"]) == (source["line"], source["column"])


@pytest.mark.parametrize("text, line, column, fragment", [
    ("a -> b;\n  oops;", 2, 3, "invalid rewrite statement: oops"),
    ("a -> b;\ninclude \"/etc/passwd\";", 2, 1, "include statements are only supported"),
])
def test_rule_text_that_does_not_load(served, text, line, column, fragment):
    answer = served.post("/v1/check-rules", {"rules": text})
    assert answer.status_code == 200
    [diagnostic] = answer.json()["diagnostics"]
    assert (diagnostic["line"], diagnostic["column"], diagnostic["code"]) == (
        line, column, "INVALID_RULE_TEXT")
    assert fragment in diagnostic["message"]
    refused = served.post("/v1/query", {"query": "a", "rules": text})
    assert refused.status_code == 400 and fragment in refused.json()["error"]


# Limits and bad requests ---------------------------------------------------------


@pytest.mark.parametrize("path, content, status, fragment", [
    ("/v1/analyze", b"{", 400, "bad JSON"),
    ("/v1/analyze", b"[1]", 400, "JSON object"),
    ("/v1/analyze", b"[" * 50000, 400, "nested too deeply"),
    ("/v1/analyze", b"{}", 400, "give either 'text' or 'texts'"),
    ("/v1/analyze", b'{"text": "a", "texts": []}', 400, "either"),
    ("/v1/terms", b'{"text": 1}', 400, "'text' must be a string"),
    ("/v1/terms", b'{"texts": ["a", 2]}', 400, "list of strings"),
    ("/v1/terms", b'{"text": "a", "colour": 1}', 400, "unknown field: 'colour'"),
    ("/v1/terms", b'{"text": "a", "options": {"stem": false}}', 400, "unknown option: 'stem'"),
    ("/v1/terms", b'{"text": "a", "options": {"stemming": 0}}', 400, "stemming must be a bool"),
    ("/v1/terms", b'{"text": "a", "options": {"stop_words": "the"}}', 400, "list of strings"),
    ("/v1/query", b'{"query": "a", "explain": "yes"}', 400, "'explain' must be true or false"),
    ("/v1/check-rules", b'{}', 400, "give 'rules'"),
    ("/v1/terms", json.dumps({"texts": ["a"] * 51}).encode(), 413, "too many texts: 51"),
    ("/v1/query", json.dumps({"queries": ["a"] * 51}).encode(), 413, "too many queries"),
    ("/v1/terms", json.dumps({"text": "a" * 100001}).encode(), 413, "over 100000 bytes"),
])
def test_bad_requests(served, path, content, status, fragment):
    answer = served.client.post(path, content=content)
    assert answer.status_code == status
    assert fragment in answer.json()["error"]


def test_oversized_body_without_length_is_refused(served):
    # Chunked transfer: the limit holds while the body is read.
    chunks = (b'{"text": "' + b"a" * 30000 for _ in range(5))
    answer = served.client.post("/v1/terms", content=chunks)
    assert answer.status_code == 413


def test_only_the_api_and_the_page_are_served(served):
    page = served.client.get("/")
    assert page.status_code == 200 and "kestrune studio" in page.text
    assert page.headers["content-security-policy"].startswith("default-src 'self'")
    for name in ("/studio.js", "/studio.css"):
        asset = served.client.get(name).text
        assert "http://" not in asset and "https://" not in asset
    for path in ("/../travel.rules", "/travel.rules", "/static/../../travel.rules",
                 "/v1/../travel.rules"):
        assert served.client.get(path).status_code == 404
    assert served.client.get("/v1/analyze").status_code == 405


def test_health_and_openapi(served):
    health = served.client.get("/v1/health").json()
    assert health["status"] == "ok"
    assert health["rules"]["files"] == ["travel.rules"] and health["rules"]["count"] == 5
    assert health["options"]["stemming"] is True
    # Only this machine, unless --host says otherwise.
    assert f"http://127.0.0.1:{served.port}/" in served.stderr()
    document = served.client.get("/v1/openapi.json").json()
    assert document["openapi"].startswith("3.")
    assert set(document["paths"]) == {"/v1/analyze", "/v1/terms", "/v1/query", "/v1/check-rules",
                                      "/v1/reload", "/v1/health"}


def test_stalled_half_body_is_dropped_while_others_are_served(served):
    with socket.create_connection(("127.0.0.1", served.port)) as stalled:
        stalled.sendall(b"POST /v1/terms HTTP/1.1\r\nHost: x\r\nContent-Type: application/json"
                        b"\r\nContent-Length: 100\r\n\r\n{\"text\": ")
        # The server keeps answering others meanwhile.
        assert served.post("/v1/terms", {"text": "dogs"}).json() == {"terms": ["dog"]}
        stalled.settimeout(15)
        answer = b""
        while chunk := stalled.recv(4096):
            answer += chunk
        # The body timeout is 1 second: the answer is 408, then the close.
    assert answer.startswith(b"HTTP/1.1 408")
    assert b"not received in time" in answer


def test_stalled_headers_are_dropped(served):
    # Header lines sent now and then do not keep the connection: the
    # deadline (1 second here) counts from the connection.
    with socket.create_connection(("127.0.0.1", served.port)) as stalled:
        stalled.settimeout(5)
        try:
            stalled.sendall(b"POST /v1/terms HTTP/1.1\r\n")
            for _ in range(15):
                time.sleep(0.2)
                stalled.sendall(b"X-Slow: 1\r\n")
            answer = stalled.recv(4096)
        except (ConnectionResetError, BrokenPipeError):  # closed while lines were sent
            answer = b""
    assert answer == b""


# Reloading -------------------------------------------------------------------------


def _clause_terms(server, text):
    return server.post("/v1/query", {"query": text}).json()["clauses"][0]["terms"]


def test_reload_swaps_rules_and_keeps_them_when_the_new_ones_fail(tmp_path):
    rules = tmp_path / "travel.rules"
    rules.write_text(TRAVEL, encoding="utf-8")
    server = ServeProcess(tmp_path, "--rules", "travel.rules")
    try:
        assert _clause_terms(server, "hotels") == ["hotel"]
        rules.write_text(TRAVEL_MORE, encoding="utf-8")
        answer = server.client.post("/v1/reload")
        assert answer.status_code == 200 and answer.json()["rules"]["generation"] == 2
        assert _clause_terms(server, "hotels") == ["lodg"]

        rules.write_text(TRAVEL + "\n  broken;\n", encoding="utf-8")
        failed = server.client.post("/v1/reload")
        assert failed.status_code == 422
        assert failed.json()["error"] == "travel.rules:7:3: invalid rewrite statement: broken"
        assert failed.json()["source"] == {"file": "travel.rules", "line": 7, "column": 3}
        assert _clause_terms(server, "hotels") == ["lodg"]
        health = server.client.get("/v1/health").json()
        assert health["rules"]["generation"] == 2 and health["last_reload_error"]

        # SIGHUP reloads too; the file is good again.
        rules.write_text(TRAVEL, encoding="utf-8")
        server.process.send_signal(signal.SIGHUP)
        wait_for(lambda: server.generation() == 3)
        assert _clause_terms(server, "hotels") == ["hotel"]
        assert server.client.get("/v1/health").json()["last_reload_error"] is None
        rules.unlink()
        server.process.send_signal(signal.SIGHUP)
        wait_for(lambda: server.client.get("/v1/health").json()["last_reload_error"])
        assert "failed to open rewrite file" in server.stderr()
        assert _clause_terms(server, "nyc") == ["new", "york"]
    finally:
        server.stop()


def test_workers_share_the_port_and_all_reload(tmp_path):
    rules = tmp_path / "travel.rules"
    rules.write_text(TRAVEL, encoding="utf-8")
    server = ServeProcess(tmp_path, "--rules", "travel.rules", "--workers", "2")
    try:
        rules.write_text(TRAVEL_MORE, encoding="utf-8")
        assert server.client.post("/v1/reload").status_code == 200

        def every_worker_reloaded():
            # New connections, so that both workers answer some.
            answers = [httpx.post(server.url + "/v1/query", json={"query": "hotel"}).json()
                       for _ in range(20)]
            return all(a["clauses"][0]["terms"] == ["lodg"] for a in answers)

        wait_for(every_worker_reloaded)
    finally:
        server.stop()
    assert server.process.returncode == 0


def test_serve_refuses_rules_that_do_not_load(tmp_path):
    result = subprocess.run(
        [sys.executable, "-m", "kestrune", "serve", "--port", str(free_port()), "--rules",
         "missing.rules"], cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert result.returncode == 2
    assert "failed to open rewrite file" in result.stderr


def test_serve_without_the_extra_names_it(tmp_path):
    script = ("import sys; sys.modules['starlette'] = None; from kestrune.cli import main; "
              "sys.exit(main(['serve', '--port', '0']))")
    result = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 2
    assert "pip install 'kestrune[serve]'" in result.stderr


PIPELINE = """\
[[filter]]
type = "normalize"

[[filter]]
type = "stop"
words = ["the", "a"]

[[filter]]
type = "stem"
stemmer = "porter2"
keep_original = true
"""


def test_a_pipeline_serves_every_call(tmp_path):
    from kestrune.pipeline import PipelineSpec

    (tmp_path / "p.toml").write_text(PIPELINE, encoding="utf-8")
    (tmp_path / "travel.rules").write_text(TRAVEL + "generously -> kind;\n", encoding="utf-8")
    desc = PipelineSpec.load(tmp_path / "p.toml")
    server = ServeProcess(tmp_path, "--pipeline", "p.toml", "--rules", "travel.rules")
    try:
        text = "The generously running hotels"
        assert server.post("/v1/analyze", {"text": text}).json() == {
            "tokens": [api_token(r) for r in desc.analyze_records(text)]}
        assert server.post("/v1/terms", {"texts": [text]}).json() == {
            "terms": [desc.analyze_terms(text)]}
        lines = cli_json(tmp_path, "analyze", "--explain", "--json", "--pipeline", "p.toml", text)
        stages = server.post("/v1/analyze", {"text": text, "explain": True}).json()["stages"]
        assert [(line["stage"], line["text"]) for line in lines] == [
            (stage["name"], token["text"]) for stage in stages for token in stage["tokens"]]
        for flags, body in (([], {}), (["--explain"], {"explain": True}),
                            (["--spans"], {"spans": True})):
            expected = cli_json(tmp_path, "query", "--json", *flags, "--pipeline", "p.toml",
                                "--rules", "travel.rules", "generously hotels")
            assert [server.post("/v1/query", {"query": "generously hotels", **body}).json()] \
                == expected
        health = server.client.get("/v1/health").json()
        assert "options" not in health
        assert [f["type"] for f in health["pipeline"]["filters"]] == ["normalize", "stop", "stem"]
        refused = server.post("/v1/terms", {"text": text, "options": {"stemming": False}})
        assert refused.status_code == 400 and "pipeline" in refused.json()["error"]
    finally:
        server.stop()
