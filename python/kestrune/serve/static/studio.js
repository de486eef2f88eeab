// kestrune studio: the Analysis, Query and Rules panels over the JSON API
// of the server that serves this page. Every answer is drawn with
// textContent, never as HTML.
"use strict";

const $ = (id) => document.getElementById(id);

function el(tag, props, ...children) {
  const node = document.createElement(tag);
  Object.assign(node, props || {});
  for (const child of children) {
    if (child !== null && child !== undefined) {
      node.append(child instanceof Node ? child : String(child));
    }
  }
  return node;
}

function debounce(fn, ms) {
  let timer = null;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => fn(...args), ms);
  };
}

// Answers that arrive after a newer request was sent are dropped, so a
// slow answer never overwrites a newer one.
function latest(fn) {
  let sent = 0;
  return async (...args) => {
    const mine = ++sent;
    const result = await fn(...args);
    return mine === sent ? result : undefined;
  };
}

async function post(path, body) {
  const response = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  const data = await response.json();
  if (!response.ok) throw new Error(data.error || response.statusText);
  return data;
}

function showError(id, error) {
  const box = $(id);
  box.hidden = !error;
  box.textContent = error ? String(error.message || error) : "";
}

// What a panel asks: body() gives the request, draw(answer, request) shows
// the latest answer; a failure shows in the panel's error box.
function caller(path, errorId, body, draw) {
  const request = latest((fields) => post(path, fields));
  return async () => {
    const fields = body();
    try {
      const data = await request(fields);
      if (!data) return;
      showError(errorId, null);
      draw(data, fields);
    } catch (error) {
      showError(errorId, error);
    }
  };
}

// Panels --------------------------------------------------------------------

function selectPanel(name) {
  for (const tab of document.querySelectorAll("nav [role=tab]")) {
    const on = tab.dataset.panel === name;
    tab.setAttribute("aria-selected", on ? "true" : "false");
    $("panel-" + tab.dataset.panel).hidden = !on;
  }
  if (location.hash !== "#" + name) history.replaceState(null, "", "#" + name);
}

// Analysis ------------------------------------------------------------------

const FLAGS = ["unicode_normalization", "lowercase", "english_possessive", "stop_filter",
  "stemming", "ascii_folding", "use_default_stop_words"];

// A server that runs a pipeline takes no options: the box names its filters.
let pipelineServer = false;

function buildOptions(health) {
  const box = $("analysis-options");
  if (health.pipeline) {
    pipelineServer = true;
    box.querySelector("legend").textContent = "Pipeline";
    box.append(el("span", { className: "pipeline" },
      ["tokenizer", ...health.pipeline.filters.map((f) => f.type)].join(" → ")));
    return;
  }
  const defaults = health.options;
  for (const name of FLAGS) {
    const input = el("input", { type: "checkbox", id: "option-" + name, checked: !!defaults[name] });
    input.dataset.option = name;
    input.addEventListener("change", analyzeNow);
    box.append(el("label", { className: "check" }, input, " " + name));
  }
}

function analysisOptions() {
  if (pipelineServer) return undefined;
  const options = {};
  for (const input of document.querySelectorAll("#analysis-options input")) {
    options[input.dataset.option] = input.checked;
  }
  return options;
}

// The source text with [start, end) marked; offsets count UTF-16 code
// units, as JavaScript strings do.
function drawSource(text, start, end) {
  const box = $("analysis-source");
  box.replaceChildren();
  if (start === undefined) {
    box.append(text);
    return;
  }
  box.append(text.slice(0, start), el("mark", {}, text.slice(start, end)), text.slice(end));
}

const TOKEN_COLUMNS = ["text", "start", "end", "position", "increment", "keyword"];
const TOKEN_HEADINGS = ["text", "start", "end", "position", "increment", "keyword"];

function tokenTable(tokens, text) {
  const head = el("tr", {}, ...TOKEN_HEADINGS.map((h) => el("th", {}, h)));
  const rows = tokens.map((token) => {
    const row = el("tr", {}, ...TOKEN_COLUMNS.map((c) =>
      el("td", {}, c === "keyword" ? (token.keyword ? "yes" : "no") : token[c])));
    row.addEventListener("mouseenter", () => drawSource(text, token.start, token.end));
    row.addEventListener("mouseleave", () => drawSource(text));
    return row;
  });
  return el("table", { className: "tokens" }, el("thead", {}, head), el("tbody", {}, ...rows));
}

function drawStages(data, text) {
  drawSource(text);
  const stages = data.stages.map((stage) => {
    const box = el("div", { className: "stage" }, el("h2", {}, stage.name), tokenTable(stage.tokens, text));
    box.dataset.stage = stage.name;
    return box;
  });
  $("analysis-stages").replaceChildren(...stages);
}

const analyzeNow = caller("/v1/analyze", "analysis-error",
  () => ({ text: $("analysis-text").value, options: analysisOptions(), explain: true }),
  (data, fields) => drawStages(data, fields.text));

// Query ---------------------------------------------------------------------

const PREFIX = { MUST: "+", MUST_NOT: "-", SHOULD: "" };

function bracketed(terms) {
  return "[" + terms.join(" ") + "]";
}

function place(rule) {
  const s = rule.source;
  const where = s.line ? `${s.file}:${s.line}:${s.column}` : s.file;
  const ops = { CANONICAL: "->", EQUIVALENT: "=>", EXPANSION: "~>" };
  return el("span", { className: "place", title: `rule ${rule.rule_index}` },
    `${where}  ${rule.match} ${ops[rule.kind]} ${rule.rewrite}`);
}

function clauseView(clause) {
  let form = PREFIX[clause.occur] + (clause.quoted ? `"${clause.text}"` : clause.text);
  if (clause.slop !== undefined) form += `~${clause.slop}`;
  if (clause.prefix) form += "*";
  const items = [];
  if (clause.span_rule) {
    items.push(el("li", { className: "span-rule" }, el("span", { className: "kind" }, "span"), " ",
      place(clause.span_rule)));
  }
  // The span mode reports canonical steps for each rewritten part.
  const steps = clause.steps || (clause.rewrites || []).flatMap((rewrite) => rewrite.steps);
  for (const step of steps) {
    const item = el("li", { className: "step" }, el("span", { className: "kind" }, "canonical"), " ",
      el("span", { className: "terms" }, `${bracketed(step.before)} -> ${bracketed(step.after)}`), "  ", place(step.rule));
    items.push(item);
  }
  if (clause.end === "PASS_LIMIT") {
    items.push(el("li", { className: "cycle" },
      `cycle of ${clause.cycle_length} rules stopped after ${clause.passes} passes`));
  }
  for (const alternative of clause.alternatives) {
    const item = el("li", { className: "alternative" },
      el("span", { className: "kind" }, alternative.kind), " ",
      el("span", { className: "terms" }, bracketed(alternative.terms)), "  ",
      alternative.rule ? place(alternative.rule) : null);
    item.dataset.kind = alternative.kind;
    item.dataset.terms = JSON.stringify(alternative.terms);
    items.push(item);
  }
  const changed = clause.analyzed_terms && bracketed(clause.analyzed_terms) !== bracketed(clause.terms);
  const box = el("div", { className: "clause" },
    el("span", { className: "form" }, form),
    el("span", { className: "occur" }, clause.occur,
      clause.words ? `, words ${clause.words[0]}–${clause.words[1]}` : ""),
    el("div", { className: "terms clause-terms" },
      changed ? `${bracketed(clause.analyzed_terms)} -> ${bracketed(clause.terms)}` : bracketed(clause.terms),
      clause.increments && clause.increments.some((n) => n !== 1)
        ? el("span", { className: "kind" }, "  increments " + clause.increments.map((n) => "+" + n).join(" "))
        : null),
    items.length ? el("ul", {}, ...items) : null);
  box.dataset.terms = JSON.stringify(clause.terms);
  return box;
}

function drawClauses(id, record) {
  const views = record.clauses.map(clauseView);
  if (!views.length) views.push(el("p", { className: "hint" }, "(no clauses)"));
  $(id).replaceChildren(...views);
}

// A query box: its answers drawn as clauses.
function queryRunner(errorId, clausesId, body) {
  return caller("/v1/query", errorId,
    () => ({ explain: true, options: analysisOptions(), ...body() }),
    (data) => drawClauses(clausesId, data));
}

const queryNow = queryRunner("query-error", "query-clauses",
  () => ({ query: $("query-text").value, dedupe: $("query-dedupe").checked, spans: $("query-spans").checked }));

// Rules ---------------------------------------------------------------------

function drawGutter(lines, diagnostics) {
  const worst = new Map();
  for (const d of diagnostics) {
    if (worst.get(d.line) !== "ERROR") worst.set(d.line, d.severity);
  }
  const rows = [];
  for (let line = 1; line <= lines; line++) {
    const row = el("div", {}, line);
    if (worst.has(line)) {
      row.className = worst.get(line);
      row.title = diagnostics.filter((d) => d.line === line).map((d) => d.message).join("\n");
    }
    rows.push(row);
  }
  $("rules-gutter").replaceChildren(...rows);
  $("rules-gutter").scrollTop = $("rules-text").scrollTop;
}

function goToLine(line, column) {
  const editor = $("rules-text");
  const lines = editor.value.split("\n");
  let offset = 0;
  for (let i = 0; i < line - 1 && i < lines.length; i++) offset += lines[i].length + 1;
  offset += Math.max(column - 1, 0);
  editor.focus();
  editor.setSelectionRange(offset, offset);
}

function drawDiagnostics(data, text) {
  const items = data.diagnostics.map((d) => {
    const item = el("li", { className: d.severity },
      el("span", { className: "where" }, `${d.line}:${d.column}`), " ",
      el("span", { className: "severity" }, d.severity.toLowerCase()), " ",
      el("span", { className: "code" }, d.code), ": ",
      el("span", { className: "message" }, d.message));
    Object.assign(item.dataset, { line: d.line, column: d.column, code: d.code, severity: d.severity });
    item.addEventListener("click", () => goToLine(d.line, d.column));
    return item;
  });
  $("rules-diagnostics").replaceChildren(...items);
  $("rules-summary").textContent = data.error
    ? "(the text does not load)"
    : `(${data.rules.length} rules, ${data.diagnostics.length} issues)`;
  drawGutter(text.split("\n").length, data.diagnostics);
  if (!data.error) rulesQueryNow();
  else $("rules-clauses").replaceChildren();
}

const checkNow = caller("/v1/check-rules", "rules-error",
  () => ({ rules: $("rules-text").value, options: analysisOptions() }),
  (data, fields) => drawDiagnostics(data, fields.rules));

const rulesQueryNow = queryRunner("rules-error", "rules-clauses",
  () => ({ query: $("rules-query").value, rules: $("rules-text").value, spans: $("rules-spans").checked }));

// Start ---------------------------------------------------------------------

async function start() {
  for (const tab of document.querySelectorAll("nav [role=tab]")) {
    tab.addEventListener("click", () => selectPanel(tab.dataset.panel));
  }
  const wanted = location.hash.slice(1);
  if (["analysis", "query", "rules"].includes(wanted)) selectPanel(wanted);

  let health = { options: {}, rules: { count: 0, files: [] } };
  try {
    health = await (await fetch("/v1/health")).json();
  } catch (error) {
    showError("analysis-error", error);
  }
  const rules = health.rules;
  $("status").textContent = `${rules.count} rules served`;
  $("query-rules-summary").textContent = rules.files.length
    ? `${rules.count} rules from ${rules.files.join(", ")}` : "none loaded";
  buildOptions(health);

  const analyzeSoon = debounce(analyzeNow, 150);
  const querySoon = debounce(queryNow, 150);
  const checkSoon = debounce(checkNow, 300);
  $("analysis-text").addEventListener("input", analyzeSoon);
  $("analysis-options").addEventListener("change", () => { querySoon(); checkSoon(); });
  $("query-text").addEventListener("input", querySoon);
  $("query-dedupe").addEventListener("change", queryNow);
  $("query-spans").addEventListener("change", queryNow);
  $("rules-spans").addEventListener("change", rulesQueryNow);
  $("rules-text").addEventListener("input", checkSoon);
  $("rules-text").addEventListener("scroll", () => { $("rules-gutter").scrollTop = $("rules-text").scrollTop; });
  $("rules-query").addEventListener("input", debounce(rulesQueryNow, 150));
  await Promise.all([analyzeNow(), queryNow(), checkNow()]);
  document.body.dataset.ready = "true";
}

document.addEventListener("DOMContentLoaded", start);
