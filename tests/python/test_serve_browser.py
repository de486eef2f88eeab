"""The studio page in headless Chromium: type into each panel, read the
tables and diagnostics back and compare them with the library's answers.

A screenshot of each panel is kept under build-artefacts/serve/ (or the
directory KESTRUNE_TEST_ARTEFACTS names).
"""

import json
import shutil

import pytest

pytest.importorskip("httpx")
pytest.importorskip("starlette")
pytest.importorskip("uvicorn")
webdriver = pytest.importorskip("selenium.webdriver")

from selenium.common.exceptions import TimeoutException  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402
from test_serve import ARTEFACTS, TRAVEL, ServeProcess  # noqa: E402

from _kestrune import query  # noqa: E402

from kestrune import AnalyzerSpec, _ext  # noqa: E402



def _program(*names):
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    return None


@pytest.fixture(scope="module")
def browser():
    chromium = _program("chromium", "chromium-browser")
    driver_path = _program("chromedriver")
    if chromium is None or driver_path is None:
        pytest.skip("needs Debian's chromium and chromium-driver (scripts/install-deps.sh)")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--window-size=1280,900", "--force-device-scale-factor=1"):
        options.add_argument(argument)
    driver = webdriver.Chrome(options=options, service=webdriver.ChromeService(driver_path))
    driver.set_page_load_timeout(60)
    yield driver
    driver.quit()


@pytest.fixture(scope="module")
def page(browser, tmp_path_factory):
    directory = tmp_path_factory.mktemp("studio")
    (directory / "travel.rules").write_text(TRAVEL, encoding="utf-8")
    server = ServeProcess(directory, "--rules", "travel.rules")
    browser.get(server.url + "/")
    _wait(browser, lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready"))
    yield browser
    server.stop()


def _wait(driver, condition, seconds=20):
    try:
        return WebDriverWait(driver, seconds).until(condition)
    except TimeoutException:
        logs = ""
        try:
            logs = json.dumps(driver.get_log("browser"))
        except Exception:
            pass
        raise AssertionError(f"the page did not get there in time; console: {logs}") from None


def _type(driver, element_id, text):
    box = driver.find_element(By.ID, element_id)
    box.send_keys(Keys.CONTROL, "a")
    box.send_keys(Keys.DELETE)
    box.send_keys(text)


def _tab(driver, name):
    driver.find_element(By.ID, f"tab-{name}").click()
    _wait(driver, lambda d: d.find_element(By.ID, f"panel-{name}").is_displayed())


def _screenshot(driver, name):
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    driver.save_screenshot(str(ARTEFACTS / f"studio-{name}.png"))


def _rows(driver, stage=None):
    """The cells of the last stage's table (or the named stage's), read in
    one script, so that a table redrawn meanwhile is never half read."""
    return driver.execute_script("""
        const boxes = [...document.querySelectorAll("#analysis-stages .stage")];
        const box = arguments[0] === null ? boxes[boxes.length - 1]
            : boxes.find((b) => b.dataset.stage === arguments[0]);
        if (!box) return null;
        return [...box.querySelectorAll("tbody tr")].map(
            (row) => [...row.querySelectorAll("td")].map((cell) => cell.textContent));
    """, stage)


def _expected_rows(desc, text):
    return [[r["text"], str(r["start_offset"]), str(r["end_offset"]), str(r["position"]),
             str(r["position_increment"]), "yes" if r["keyword"] else "no"]
            for r in desc.analyze_records(text)]


def test_analysis_panel(page):
    text = "The Runners' CAFÉS ran at 12:30 over the bridges"
    _tab(page, "analysis")
    _type(page, "analysis-text", text)
    expected = _expected_rows(AnalyzerSpec(), text)
    _wait(page, lambda d: _rows(d) == expected)
    stages = [b.get_attribute("data-stage")
              for b in page.find_elements(By.CSS_SELECTOR, "#analysis-stages .stage")]
    assert stages[0] == "tokenizer" and len(stages) > 2

    # Hovering a row marks its token's span in the source text.
    row = page.find_elements(By.CSS_SELECTOR, "#analysis-stages .stage:last-child tbody tr")[1]
    ActionChains(page).move_to_element(row).perform()
    start, end = int(expected[1][1]), int(expected[1][2])
    _wait(page, lambda d: d.find_elements(By.CSS_SELECTOR, "#analysis-source mark"))
    assert page.find_element(By.CSS_SELECTOR, "#analysis-source mark").text == text[start:end]
    _screenshot(page, "analysis")

    # An option changes the analysis.
    page.find_element(By.ID, "option-stemming").click()
    _wait(page, lambda d: _rows(d) == _expected_rows(AnalyzerSpec(stemming=False), text))
    page.find_element(By.ID, "option-stemming").click()
    _wait(page, lambda d: _rows(d) == expected)


def _clauses(driver, container):
    return [
        (json.loads(terms), [(kind, json.loads(alt)) for kind, alt in alternatives])
        for terms, alternatives in driver.execute_script("""
            return [...document.querySelectorAll(`#${arguments[0]} .clause`)].map((view) => [
                view.dataset.terms,
                [...view.querySelectorAll("li.alternative")].map(
                    (item) => [item.dataset.kind, item.dataset.terms])]);
        """, container)
    ]


def _expected_clauses(rules, text, dedupe=True):
    options = query.QueryAnalysisOptions(rewrites=rules, deduplicate_alternatives=dedupe)
    analyzed = query.QueryAnalyzer(AnalyzerSpec().get(), options).analyze(text)
    return [(c.terms, [(a.kind.name, a.terms) for a in c.alternatives]) for c in analyzed.clauses]


def test_query_panel(page):
    text = '+NYC "cheap hotels" -hotel'
    _tab(page, "query")
    _type(page, "query-text", text)
    expected = _expected_clauses(query.RewriteLoader().parse(TRAVEL), text)
    _wait(page, lambda d: _clauses(d, "query-clauses") == expected)
    # Every canonical step and alternative shows its rule's place.
    places = [p.get_attribute("textContent") for p in page.find_elements(By.CSS_SELECTOR, "#query-clauses .place")]
    assert places[0] == "travel.rules:2:1  nyc -> new york"
    assert "travel.rules:5:1  hotel => inn" in places
    _screenshot(page, "query")

    # The span mode: a rule matches words inside a longer query.
    text = "cheap new york hotels"
    page.find_element(By.ID, "query-spans").click()
    _type(page, "query-text", text)
    options = query.QueryAnalysisOptions(rewrites=query.RewriteLoader().parse(TRAVEL))
    analyzed = _ext.SpanQueryAnalyzer(AnalyzerSpec().get(), options).analyze(text)
    expected = [(c.terms, [(a.kind.name, a.terms) for a in c.alternatives])
                for c in analyzed.clauses]
    assert (["new", "york"], [("EXPANSION", ["manhattan"])]) in expected
    _wait(page, lambda d: _clauses(d, "query-clauses") == expected)
    page.find_element(By.ID, "query-spans").click()


PROBLEM_RULES = """\
# edited in the studio
nyc -> new york;
the -> a;
car => auto;
car => auto;
hotel ~> motel;"""


def _diagnostics(driver):
    return [tuple(d) for d in driver.execute_script("""
        return [...document.querySelectorAll("#rules-diagnostics li")].map(
            (item) => [Number(item.dataset.line), item.dataset.code]);
    """)]


def test_rules_panel(page):
    _tab(page, "rules")
    _type(page, "rules-text", PROBLEM_RULES)
    rules = query.RewriteLoader().parse(PROBLEM_RULES)
    result = query.RewriteValidator(AnalyzerSpec().get()).validate(rules)
    # Rule N is on line N + 2, under the comment.
    expected = [(issue.rule_indices[0] + 2, issue.code.name) for issue in result.issues]
    assert expected
    _wait(page, lambda d: _diagnostics(d) == expected)
    marked = [int(line.text) for line in
              page.find_elements(By.CSS_SELECTOR, "#rules-gutter .ERROR, #rules-gutter .WARNING")]
    assert marked == sorted({line for line, _ in expected})

    # The query box uses the edited rules.
    _type(page, "rules-query", "car nyc hotel")
    _wait(page, lambda d: _clauses(d, "rules-clauses")
          == _expected_clauses(rules, "car nyc hotel"))
    _screenshot(page, "rules")

    # Text that does not load is one diagnostic on its line.
    _type(page, "rules-text", "nyc -> new york;\n\n  no operator here;")
    _wait(page, lambda d: _diagnostics(d) == [(3, "INVALID_RULE_TEXT")])
