"""analyze --explain: the tokens after each stage of the English analyzer
or of a pipeline.

The stages are the analyzer's own filters, watched as they run (tokenizer,
normalization, stop words, keywords, stemming, ASCII folding for the English
analyzer; stages the options switch off are left out), so the last stage is
exactly what `analyze` gives. Like the other analysis formatters these are
picklable objects that turn one numbered text into its output.
"""

from __future__ import annotations

import json
from typing import Any

from kestrune import _ext
from kestrune.descriptions import AnalyzerSpec, token_record
from kestrune.pipeline import PipelineSpec

_ROW = "  {:<14} {:>6} {:>6} {:>8} {:>9} {:>7}\n"


def token_row(row: str, token: Any) -> str:
    """A token's text, offsets, position, increment and keyword in `row`."""
    return row.format(
        token.text,
        token.start_offset,
        token.end_offset,
        token.position,
        token.position_increment,
        "yes" if token.keyword else "no",
    )


def stages(analyzer: AnalyzerSpec | PipelineSpec, text: str) -> list[_ext.AnalysisStage]:
    """The tokens after each stage of the analyzer or pipeline."""
    if isinstance(analyzer, PipelineSpec):
        return analyzer.explain(text)
    return _ext.explain_analysis(analyzer.options(), text)


def header() -> str:
    return _ROW.format("text", "start", "end", "position", "increment", "keyword")


class StageTables:
    """One block a stage: its name, then its tokens as rows under header()."""

    def __init__(self, analyzer: AnalyzerSpec | PipelineSpec) -> None:
        self.analyzer = analyzer

    def __call__(self, numbered: tuple[int, str]) -> str:
        number, text = numbered
        rows = ["\n"] if number > 1 else []
        for stage in stages(self.analyzer, text):
            rows.append(f"{stage.name}\n")
            for token in stage.tokens:
                rows.append(token_row(_ROW, token))
        return "".join(rows)


class StageRecords:
    """One JSON object a token of every stage, with "input" and "stage"."""

    def __init__(self, analyzer: AnalyzerSpec | PipelineSpec) -> None:
        self.analyzer = analyzer

    def __call__(self, numbered: tuple[int, str]) -> str:
        number, text = numbered
        lines = []
        for stage in stages(self.analyzer, text):
            for token in stage.tokens:
                record: dict[str, Any] = {"input": number, "stage": stage.name,
                                          **token_record(token)}
                lines.append(json.dumps(record, ensure_ascii=False) + "\n")
        return "".join(lines)
