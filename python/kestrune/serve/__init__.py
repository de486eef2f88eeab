"""kestrune serve: an HTTP JSON API over the analyzer, the query analyzer
and the rule checker, and the studio page that uses it (the `serve` extra:
Starlette and uvicorn). `kestrune serve --help` lists the options."""
