"""kestrune serve: the command that starts the HTTP API and the studio.

Registered by kestrune.cli without importing Starlette or uvicorn, which
are needed (the `serve` extra) only when the command runs.
"""

from __future__ import annotations

import argparse
import os
import signal
import socket
import sys
from typing import Any, TextIO

_DESCRIPTION = """\
Serve the JSON API (POST /v1/analyze, /v1/terms, /v1/query, /v1/check-rules,
/v1/reload; GET /v1/health, /v1/openapi.json) and the studio page at /.

The rule files are loaded at start (a file that fails ends the command with
status 2, as query does) and again on POST /v1/reload or SIGHUP: the new
rules replace the old ones at once, requests under way finish on the old
ones, and rules that fail to load leave the old ones serving. The analyzer
flags set the options requests start from; with --pipeline (or a pipeline
flag) every request is analysed by that pipeline and takes no options."""


def _positive(value: str) -> int:
    from kestrune.cli_common import positive_int

    return positive_int(value)


def _seconds(value: str) -> float:
    try:
        number = float(value)
    except ValueError:
        number = 0
    if not number > 0:
        raise argparse.ArgumentTypeError(f"expected a number of seconds above 0, got {value!r}")
    return number


def add_command(commands: Any, analyzer: argparse.ArgumentParser) -> None:
    """Adds serve to the kestrune parser's subcommands; analyzer is the
    parent parser of the analyzer options."""
    serve = commands.add_parser(
        "serve", parents=[analyzer], help="serve the HTTP API and the studio page",
        description=_DESCRIPTION, formatter_class=argparse.RawDescriptionHelpFormatter)
    serve.add_argument("-r", "--rules", action="append", default=[], metavar="FILE",
                       help="rewrite rules for /v1/query, with the files they include; "
                       "may be repeated")
    serve.add_argument("--host", default="127.0.0.1",
                       help="address to listen on (default: 127.0.0.1, this machine only)")
    serve.add_argument("--port", type=int, default=8080, help="port (default: 8080)")
    serve.add_argument("--workers", type=_positive, default=1, metavar="N",
                       help="worker processes sharing the port (default: 1)")
    serve.add_argument("--max-body", type=_positive, default=1 << 20, metavar="BYTES",
                       help="largest request body; larger ones get 413 (default: 1 MiB)")
    serve.add_argument("--max-texts", type=_positive, default=1000, metavar="N",
                       help="most texts or queries in one request; more get 413 "
                       "(default: 1000)")
    serve.add_argument("--body-timeout", type=_seconds, default=10.0, metavar="SECONDS",
                       help="time a request's headers, and then its body, may "
                       "take to arrive; a client slower with its body gets 408, "
                       "and any slower client is dropped (default: 10)")
    serve.add_argument("--access-log", action="store_true", help="log every request")
    serve.set_defaults(run=_serve)


def _serve(args: argparse.Namespace, out: TextIO) -> int:
    from kestrune.cli_common import UsageError, analysis_spec
    from kestrune.rules_cli import RuleFileError

    try:
        import uvicorn

        from kestrune.serve.app import create_app
    except ImportError as e:
        raise UsageError(f"serve needs Starlette and uvicorn ({e}): "
                         "pip install 'kestrune[serve]'") from None
    from kestrune.serve import api
    from kestrune.serve.protocol import header_deadline_protocol
    from kestrune.serve.rules import RuleSetHolder

    desc = analysis_spec(args)
    try:
        holder = RuleSetHolder(args.rules, desc)
    except RuleFileError as e:
        raise UsageError(str(e)) from None
    context = api.Context(desc, holder, api.Limits(args.max_body, args.max_texts,
                                                   args.body_timeout))
    try:
        family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
        sock = _listen(family, args.host, args.port)
    except OSError as e:
        raise UsageError(f"cannot listen on {args.host}:{args.port}: {e.strerror or e}") from None
    port = sock.getsockname()[1]
    host = f"[{args.host}]" if family == socket.AF_INET6 else args.host
    print(f"kestrune serve: http://{host}:{port}/ ({len(holder.current.rules.rewrites)} rules, "
          f"{args.workers} worker{'s' if args.workers > 1 else ''})", file=sys.stderr, flush=True)

    def run(reload_all: Any = None) -> None:
        config = uvicorn.Config(
            create_app(context, reload_all), log_level="info" if args.access_log else "warning",
            access_log=args.access_log, timeout_keep_alive=5, lifespan="on",
            http=header_deadline_protocol(args.body_timeout))
        uvicorn.Server(config).run(sockets=[sock])

    if args.workers == 1:
        run()
        return 0
    return _supervise(args.workers, run)


def _listen(family: socket.AddressFamily, host: str, port: int) -> socket.socket:
    # With the protocol named, asyncio turns Nagle's algorithm off on each
    # connection; without it an answer written in two pieces waits for the
    # client's delayed acknowledgement.
    sock = socket.socket(family, socket.SOCK_STREAM, socket.IPPROTO_TCP)
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((host, port))
        sock.listen(1024)
    except OSError:
        sock.close()
        raise
    return sock


def _supervise(workers: int, run: Any) -> int:
    """Forks the workers (the rules, loaded once, are shared copy-on-write)
    and passes signals on: SIGHUP reloads every worker, SIGUSR1 (sent by a
    worker after POST /v1/reload) too, SIGINT and SIGTERM stop them."""
    parent = os.getpid()
    children: list[int] = []

    def forward(to: signal.Signals) -> Any:
        def handler(signum: int, frame: Any) -> None:
            for pid in children:
                try:
                    os.kill(pid, to)
                except ProcessLookupError:
                    pass
        return handler

    passed_on = {signal.SIGHUP: signal.SIGHUP, signal.SIGUSR1: signal.SIGHUP,
                 signal.SIGTERM: signal.SIGTERM, signal.SIGINT: signal.SIGTERM}
    for signum, to in passed_on.items():
        signal.signal(signum, forward(to))
    for _ in range(workers):
        pid = os.fork()
        if pid == 0:
            status = 0
            try:
                # A reload signal before the worker's loop takes it over
                # is dropped rather than fatal.
                for signum, to in passed_on.items():
                    signal.signal(signum, signal.SIG_IGN if to == signal.SIGHUP
                                  else signal.SIG_DFL)
                run(lambda: os.kill(parent, signal.SIGUSR1))
            except BaseException:
                status = 1
            finally:
                os._exit(status)
        children.append(pid)
    status = 0
    for pid in children:
        while True:
            try:
                _, code = os.waitpid(pid, 0)
                break
            except ChildProcessError:
                code = 0
                break
            except InterruptedError:
                continue
        # uvicorn ends a worker it stopped by raising the signal again.
        code = os.waitstatus_to_exitcode(code)
        if code and -code not in (signal.SIGTERM, signal.SIGINT):
            status = 1
    return status
