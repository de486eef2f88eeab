# make demo: build and run the examples on a sample sentence.
# make test: build, then run every test suite (plain, ASan+UBSan, TSan,
#   a short run of every fuzz target, Python).
# make fuzz: run every fuzz target for FUZZ_SECONDS (default 60) each.
# make wheel: self-contained wheels in dist/ for CPython 3.10 to 3.13.
# make wheels / test-wheels: manylinux_2_17 wheels for x86_64 and aarch64,
#   and their tests in old Debian roots.
# Both install missing Debian packages first (scripts/install-deps.sh).

PYTHON ?= python3
JOBS ?= $(shell nproc)
VENV ?= .venv
SAMPLE ?= The quick brown fox's jumps over the lazy dogs at 12:30, café au lait!

CMAKE_DEV = -DCMAKE_BUILD_TYPE=Release
# The demo needs only the library and the example program, and a new
# compiler's new warning must not stop it: warnings are errors in the test
# builds only.
CMAKE_DEMO = $(CMAKE_DEV) -DKESTRUNE_BUILD_TESTS=OFF -DKESTRUNE_BUILD_BENCHMARKS=OFF \
  -DKESTRUNE_WERROR=OFF
CMAKE_FULL = $(CMAKE_DEV) -DKESTRUNE_BUILD_TESTS=ON -DKESTRUNE_BUILD_BENCHMARKS=ON \
  -DKESTRUNE_WERROR=ON
CMAKE_ASAN = -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_BUILD_BENCHMARKS=OFF -DKESTRUNE_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
CMAKE_TSAN = -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_BUILD_BENCHMARKS=OFF -DKESTRUNE_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-O1 -fsanitize=thread"
# The library is instrumented with the fuzz targets (clang, libFuzzer).
# Warnings stay errors in the g++ builds; whichever clang Debian ships
# (14 on Debian 12, 19 on Debian 13) does not fail the fuzz build on its own.
FUZZ_SECONDS ?= 60
CMAKE_FUZZ = -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DKESTRUNE_BUILD_TESTS=OFF -DKESTRUNE_BUILD_BENCHMARKS=OFF \
  -DKESTRUNE_BUILD_EXAMPLES=OFF -DKESTRUNE_BUILD_FUZZERS=ON -DKESTRUNE_WERROR=OFF \
  -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

.PHONY: deps deps-demo build build-demo demo test test-cpp test-consumer test-asan test-tsan \
  test-python test-wheel wheel wheels test-wheels venv test-venv stubs bench clean fuzz-build fuzz test-fuzz

deps:
	@bash scripts/install-deps.sh

deps-demo:
	@bash scripts/install-deps.sh --demo

build: deps
	cmake -S . -B build $(CMAKE_FULL)
	cmake --build build -j $(JOBS)

build-demo: deps-demo
	cmake -S . -B build $(CMAKE_DEMO)
	cmake --build build -j $(JOBS) --target print_tokens

demo: build-demo venv
	./build/examples/print_tokens "$(SAMPLE)"
	$(VENV)/bin/python -m kestrune analyze "$(SAMPLE)"
	$(VENV)/bin/python -m kestrune query --rules examples/rules/sample.rules '+nyc "big apple" -cheap hotels'
	$(VENV)/bin/python -m kestrune check-rules examples/rules/problems.rules || test $$? -eq 1

test: test-cpp test-consumer test-asan test-tsan test-fuzz test-python test-wheel

test-cpp: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

# A small program built against kestrune through find_package and pkg-config
# (on a tree installed from build/) and through add_subdirectory.
test-consumer: build
	JOBS=$(JOBS) bash tests/consumer/run.sh build build-consumer

test-asan: deps
	cmake -S . -B build-asan $(CMAKE_ASAN)
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# ICU is not built with ThreadSanitizer: tests/cpp/tsan.supp silences only
# reports inside ICU's own libraries.
test-tsan: deps
	cmake -S . -B build-tsan $(CMAKE_TSAN)
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/cpp/tsan.supp halt_on_error=1" \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

fuzz-build:
	@bash scripts/install-deps.sh --fuzz
	cmake -S . -B build-fuzz $(CMAKE_FUZZ)
	cmake --build build-fuzz -j $(JOBS)

fuzz: fuzz-build
	bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# Keeps the targets compiling and running: 10 seconds each over the seeds.
test-fuzz: fuzz-build
	bash fuzz/run.sh build-fuzz 10

# The package is reinstalled only when a file it is built from changed
# since the stamp was written. The build requirements (pyproject.toml's
# [build-system]) live in the venv and the extension's build tree in
# build-python/, so a reinstall recompiles only what changed. The venv holds
# the package alone; test-venv adds the test tools (tests/python/requirements.txt),
# installed the ordinary way, with build isolation for any that come as sources.
VENV_STAMP = $(VENV)/.kestrune-installed
TEST_STAMP = $(VENV)/.test-requirements-installed
PACKAGE_SOURCES = Makefile pyproject.toml CMakeLists.txt \
  $(shell find include src python -type f -not -path '*/__pycache__/*' 2>/dev/null)
BUILD_REQUIRES = "scikit-build-core>=0.11" "pybind11>=3.1,<3.2"

venv: $(VENV_STAMP)

$(VENV_STAMP): $(PACKAGE_SOURCES) | deps-demo
	test -x $(VENV)/bin/python || $(PYTHON) -m venv $(VENV)
	$(VENV)/bin/python -m pip install -q --upgrade pip $(BUILD_REQUIRES)
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(VENV)/bin/python -m pip install -q \
	  --no-build-isolation --config-settings=build-dir=build-python/{wheel_tag} .
	touch $@

test-venv: $(TEST_STAMP)

$(TEST_STAMP): tests/python/requirements.txt | $(VENV_STAMP)
	$(VENV)/bin/python -m pip install -q -r tests/python/requirements.txt
	touch $@

test-python: venv test-venv
	$(VENV)/bin/python -m pytest -q tests/python

# The wheel for the venv's Python, installed into a fresh venv and run with
# the system's ICU hidden.
test-wheel: venv test-venv
	rm -rf build-wheel/dist
	JOBS=$(JOBS) bash scripts/build-wheels.sh build-wheel/dist \
	  $$($(VENV)/bin/python -c 'import sys; print("%d.%d" % sys.version_info[:2])')
	KESTRUNE_WHEEL_DIR=build-wheel/dist $(VENV)/bin/python -m pytest -q tests/python/test_wheel.py

# Self-contained manylinux wheels (ICU inside) into dist/, one for each of
# these CPython versions that is installed (pyenv or PATH).
WHEEL_PYTHONS ?= 3.10 3.11 3.12 3.13
wheel: deps
	JOBS=$(JOBS) bash scripts/build-wheels.sh dist $(WHEEL_PYTHONS)

# manylinux_2_17 wheels (glibc 2.17 and later) into dist/, cross-compiled
# with Zig for each TARGET:VERSION; ICU and libstemmer are built from
# Debian's sources for each target (scripts/build-icu-cross.sh,
# build-stemmer-cross.sh). Downloads and builds are kept in build-cross/
# (KESTRUNE_CROSS_HOME). aarch64 needs the target's own Python headers,
# which Debian ships for 3.11 and 3.13 only.
WHEEL_MATRIX ?= x86_64:3.10 x86_64:3.11 x86_64:3.12 x86_64:3.13 aarch64:3.11 aarch64:3.13
wheels:
	@bash scripts/install-deps.sh --wheels
	JOBS=$(JOBS) bash scripts/build-manylinux-wheels.sh dist $(WHEEL_MATRIX)

# Each of dist/'s manylinux_2_17 wheels installed and tested in a Debian 11
# root (x86_64) or an emulated Debian arm64 root (scripts/wheel-roots.sh),
# and the sdist built and installed against the system's ICU.
test-wheels: wheels venv test-venv
	JOBS=$(JOBS) bash scripts/wheel-roots.sh x86_64 aarch64
	KESTRUNE_WHEELS_DIR=dist $(VENV)/bin/python -m pytest -q tests/python/test_wheel_roots.py
	KESTRUNE_SDIST_TEST=1 $(VENV)/bin/python -m pytest -q tests/python/test_sdist.py

# Regenerates the committed type stubs from the installed module; a test
# fails while they differ.
stubs: venv test-venv
	$(VENV)/bin/python scripts/generate_stubs.py python/_kestrune-stubs

# Repetitions of the benchmarks run in random order, so that a floor and
# what is measured against it share the machine's changing load.
BENCH_ARGS ?= --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true
bench: build
	./build/bench/kestrune_bench $(BENCH_ARGS)

clean:
	rm -rf build build-asan build-tsan build-fuzz build-consumer build-python build-wheel dist $(VENV)
