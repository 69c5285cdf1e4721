# One entry point: make deps | make | make run | make test | make stress-test | make bench |
# make sanitize | make fuzz
BUILD      ?= build
JOBS       ?= $(shell nproc)
# Tests run at most four at a time: several end-to-end tests start the program and its peers as
# processes of their own, and a CI machine may have only two cores.
TEST_JOBS  ?= $(shell n=$$(nproc); [ $$n -gt 4 ] && n=4; echo $$n)
CMAKE_ARGS ?=
DEB_PKGS   := g++ cmake make ccache qtbase5-dev qttools5-dev-tools libusb-dev liboscpack-dev \
              libqrencode-dev p7zip-full xvfb libbenchmark-dev libxtst-dev libudev-dev clang \
              libclang-rt-14-dev openssl valgrind python3 stress-ng \
              fonts-wqy-microhei

.PHONY: all deps build run test stress-test bench sanitize tsan fuzz clean

all: build

deps:
	@missing=$$(for p in $(DEB_PKGS); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  SUDO=; [ "$$(id -u)" -ne 0 ] && SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing >/dev/null; \
	fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: deps build
	$(BUILD)/bin/slate_daemon

test: deps build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

# The whole suite RUNS times in a row while every core is kept busy (stress-ng, or one shell busy
# loop per core where it is missing). Stops at the first run that fails, names its failed tests
# and keeps that run's output in $(BUILD)/stress-test.log.
RUNS ?= 30
stress-test: deps build
	@n=$$(nproc); load=; \
	if command -v stress-ng >/dev/null 2>&1; then stress-ng --cpu $$n --quiet & load=$$!; \
	else for i in $$(seq $$n); do sh -c 'while :; do :; done' & load="$$load $$!"; done; fi; \
	trap 'kill $$load 2>/dev/null; wait 2>/dev/null' EXIT INT TERM; \
	echo "Load: $$n busy workers ($$(command -v stress-ng >/dev/null 2>&1 && echo stress-ng || echo shell loops))"; \
	for run in $$(seq 1 $(RUNS)); do \
	  start=$$(date +%s); \
	  if ! (cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300 >stress-test.log 2>&1); then \
	    echo "stress-test: run $$run of $(RUNS) failed; output in $(BUILD)/stress-test.log"; \
	    sed -n '/tests passed/p;/The following tests FAILED/,/^Errors while/p' $(BUILD)/stress-test.log; \
	    exit 1; \
	  fi; \
	  echo "run $$run of $(RUNS): $$(grep 'tests passed' $(BUILD)/stress-test.log) ($$(( $$(date +%s) - start )) s)"; \
	done; \
	echo "stress-test: $(RUNS) runs in a row passed under load"

bench: deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DSLATE_BENCH=ON >/dev/null
	cmake --build $(BUILD)-bench -j $(JOBS)
	python3 bench/bench_table.py $(BUILD)-bench/bench/bin $(BUILD)-bench/bench_table.md

sanitize: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DSLATE_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS) --timeout 600
	$(MAKE) tsan

# ThreadSanitizer run of the threaded tests (label "threads").
tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=Debug -DSLATE_TSAN=ON >/dev/null
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" ctest --output-on-failure -j $(JOBS) -L threads --timeout 600

# libFuzzer run of every fuzz target for FUZZ_SECONDS each (default 60), starting from its seeds;
# new inputs collect in $(BUILD)-fuzz/corpus/<name>, crashes in $(BUILD)-fuzz/crashes.
FUZZ_SECONDS ?= 60
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSLATE_FUZZ=ON >/dev/null
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_all
	@mkdir -p $(BUILD)-fuzz/crashes; status=0; \
	for f in $(BUILD)-fuzz/fuzz/bin/fuzz_*; do \
	  name=$$(basename $$f); c=$${name#fuzz_}; mkdir -p $(BUILD)-fuzz/corpus/$$c; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  SLATE_TEST_LOOPBACK_ONLY=1 QT_QPA_PLATFORM=offscreen $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(BUILD)-fuzz/crashes/$$c- $(BUILD)-fuzz/corpus/$$c fuzz/corpus/$$c 2>&1 \
	    | grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec|ERROR|SUMMARY|Test unit written' || true; \
	  [ -z "$$(ls $(BUILD)-fuzz/crashes/$$c-* 2>/dev/null)" ] || status=1; \
	done; exit $$status

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-bench $(BUILD)-fuzz
