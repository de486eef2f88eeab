"""The Starlette application: the JSON API under /v1 and the studio page.

Calls run on the event loop itself: each is a short computation that holds
the interpreter lock throughout, so a thread would only add a hand-over.
Bodies are read with a size limit and a deadline, so a client that sends
part of a body and stalls is answered 408 and dropped; the page's files
are read from the package once, at start.
"""

from __future__ import annotations

import asyncio
import contextlib
import json
import logging
import signal
from collections.abc import AsyncIterator, Callable
from importlib import resources
from typing import Any

from starlette.applications import Starlette
from starlette.requests import Request
from starlette.responses import JSONResponse, Response
from starlette.routing import Route

from kestrune.descriptions import AnalyzerSpec
from kestrune.pipeline import PipelineSpec
from kestrune.rules_cli import RuleFileError
from kestrune.serve import api
from kestrune.serve.openapi import document

log = logging.getLogger("kestrune.serve")

_STATIC = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/studio.css": ("studio.css", "text/css; charset=utf-8"),
    "/studio.js": ("studio.js", "text/javascript; charset=utf-8"),
}

# The page loads nothing from elsewhere, and nothing else may frame it.
_PAGE_HEADERS = {
    "Content-Security-Policy": "default-src 'self'; frame-ancestors 'none'",
    "X-Content-Type-Options": "nosniff",
}


def _analysis(desc: AnalyzerSpec | PipelineSpec) -> dict[str, Any]:
    # The English analyzer's flags, or the pipeline the server runs.
    if isinstance(desc, AnalyzerSpec):
        return {"options": {name: value for name, value in desc.fields().items()
                            if isinstance(value, bool)}}
    return {"pipeline": desc.to_dict()}


def _error(status: int, message: str, close: bool = False, **extra: Any) -> JSONResponse:
    # A body left unread cannot be skipped to reach the next request.
    headers = {"Connection": "close"} if close else None
    return JSONResponse({"error": message, **extra}, status_code=status, headers=headers)


async def _body(request: Request, limits: api.Limits) -> bytes:
    declared = request.headers.get("content-length")
    if declared is not None:
        if not declared.isdigit():
            raise api.ApiError(400, "bad Content-Length")
        if int(declared) > limits.max_body:
            raise api.ApiError(413, f"request body over {limits.max_body} bytes")
    loop = asyncio.get_running_loop()
    deadline = loop.time() + limits.body_timeout
    chunks = []
    size = 0
    stream = request.stream().__aiter__()
    while True:
        try:
            chunk = await asyncio.wait_for(stream.__anext__(), max(deadline - loop.time(), 0))
        except StopAsyncIteration:
            break
        except asyncio.TimeoutError:
            raise api.ApiError(408, "request body not received in time") from None
        size += len(chunk)
        if size > limits.max_body:
            raise api.ApiError(413, f"request body over {limits.max_body} bytes")
        chunks.append(chunk)
    return b"".join(chunks)


def _json_call(call: Callable[[dict[str, Any], api.Context], dict[str, Any]],
               context: api.Context) -> Callable[[Request], Any]:
    async def endpoint(request: Request) -> Response:
        try:
            data = await _body(request, context.limits)
            try:
                # Ill-formed UTF-8 decodes to U+FFFD, as everywhere else.
                body = json.loads(data.decode("utf-8", "replace"))
            except ValueError as e:
                raise api.ApiError(400, f"bad JSON: {e}") from None
            except RecursionError:
                raise api.ApiError(400, "bad JSON: nested too deeply") from None
            if not isinstance(body, dict):
                raise api.ApiError(400, "the body must be a JSON object")
            return JSONResponse(call(body, context))
        except api.ApiError as e:
            return _error(e.status, e.message, close=e.status in (408, 413))
        except (ValueError, RuntimeError, MemoryError) as e:
            return _error(500, str(e))

    return endpoint


def create_app(context: api.Context, reload_all: Callable[[], None] | None = None) -> Starlette:
    """The application over context. reload_all, when given, is called after
    a reload by POST /v1/reload succeeds, for the other worker processes."""
    holder = context.rules
    pages = {
        path: (resources.files("kestrune.serve").joinpath("static", name).read_bytes(), kind)
        for path, (name, kind) in _STATIC.items()
    }

    async def page(request: Request) -> Response:
        content, kind = pages[request.url.path]
        return Response(content, media_type=kind, headers=_PAGE_HEADERS)

    async def health(request: Request) -> Response:
        return JSONResponse({
            "status": "ok",
            **_analysis(context.analyzer),
            "rules": holder.current.summary(),
            "last_reload_error": holder.last_error,
        })

    async def openapi(request: Request) -> Response:
        return JSONResponse(document())

    async def reload(request: Request) -> Response:
        try:
            fresh = await holder.reload()
        except RuleFileError as e:
            # The old set keeps serving.
            return _error(422, str(e), **{k: v for k, v in e.record().items() if k != "error"},
                          rules=holder.current.summary())
        if reload_all is not None:
            reload_all()
        return JSONResponse({"reloaded": True, "rules": fresh.summary()})

    async def reload_on_hangup() -> None:
        try:
            fresh = await holder.reload()
            log.info("rules reloaded: %d rules, generation %d",
                     len(fresh.rules.rewrites), fresh.generation)
        except RuleFileError as e:
            log.error("rules not reloaded, the previous ones still serve: %s", e)

    @contextlib.asynccontextmanager
    async def lifespan(app: Starlette) -> AsyncIterator[None]:
        loop = asyncio.get_running_loop()
        with contextlib.suppress(NotImplementedError, RuntimeError, ValueError):
            loop.add_signal_handler(signal.SIGHUP,
                                    lambda: loop.create_task(reload_on_hangup()))
        yield
        with contextlib.suppress(NotImplementedError, RuntimeError, ValueError):
            loop.remove_signal_handler(signal.SIGHUP)

    routes = [Route(path, page) for path in _STATIC]
    routes += [
        Route("/v1/health", health),
        Route("/v1/openapi.json", openapi),
        Route("/v1/reload", reload, methods=["POST"]),
    ]
    for name, call in (("analyze", api.analyze), ("terms", api.terms), ("query", api.query),
                       ("check-rules", api.check_rules)):
        routes.append(Route(f"/v1/{name}", _json_call(call, context), methods=["POST"]))
    return Starlette(routes=routes, lifespan=lifespan)
