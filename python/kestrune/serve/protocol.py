"""uvicorn's HTTP/1.1 protocol with a deadline on request headers.

uvicorn times out idle keep-alive connections but waits without end for
headers that have begun to arrive, so a client could hold a connection by
sending a header line now and then. Here the headers of every request must
be complete within the deadline, counted from the connection or, on a
kept-alive connection, from the first bytes of the request; a late
connection is closed. The body's deadline
is the application's (kestrune.serve.app).
"""

from __future__ import annotations

import asyncio
from typing import Any


def header_deadline_protocol(seconds: float) -> Any:
    """The protocol class for uvicorn.Config(http=...), or "auto" (uvicorn's
    choice, without the deadline) when uvicorn's h11 protocol is not there."""
    try:
        from uvicorn.protocols.http.h11_impl import H11Protocol
    except ImportError:
        return "auto"

    class HeaderDeadline(H11Protocol):
        _headers_due: asyncio.TimerHandle | None = None

        def connection_made(self, transport: asyncio.Transport) -> None:  # type: ignore[override]
            super().connection_made(transport)
            self._await_headers()

        def data_received(self, data: bytes) -> None:
            super().data_received(data)
            if self._between_requests():
                self._await_headers()
            else:
                self._stop_waiting()

        def on_response_complete(self) -> None:
            # An idle connection is uvicorn's keep-alive timeout's to close;
            # the deadline starts again with the next request's first bytes.
            self._stop_waiting()
            super().on_response_complete()

        def connection_lost(self, exc: Exception | None) -> None:
            self._stop_waiting()
            super().connection_lost(exc)

        def _between_requests(self) -> bool:
            return self.cycle is None or bool(self.cycle.response_complete)

        def _await_headers(self) -> None:
            # Armed once per request: more bytes do not push the deadline.
            if self._headers_due is None:
                self._headers_due = self.loop.call_later(seconds, self._headers_late)

        def _stop_waiting(self) -> None:
            if self._headers_due is not None:
                self._headers_due.cancel()
                self._headers_due = None

        def _headers_late(self) -> None:
            self._headers_due = None
            if self._between_requests() and not self.transport.is_closing():
                self.transport.close()

    return HeaderDeadline
