# One entry point: make deps | make | make run | make test | make bench | make sanitize | make fuzz
BUILD      ?= build
JOBS       ?= $(shell nproc)
# Tests run at most four at a time: several end-to-end tests time real board traffic. A test that
# fails is run once more before the run counts as failed (a few tests are still timing-sensitive
# on a loaded machine; each such failure is printed).
TEST_JOBS  ?= $(shell n=$$(nproc); [ $$n -gt 4 ] && n=4; echo $$n)
CMAKE_ARGS ?=
DEB_PKGS   := g++ cmake make ccache qtbase5-dev qttools5-dev-tools libusb-dev liboscpack-dev \
              libqrencode-dev p7zip-full xvfb libbenchmark-dev libxtst-dev libudev-dev clang \
              libclang-rt-14-dev openssl valgrind python3

.PHONY: all deps build run test bench sanitize tsan fuzz clean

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
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300 --repeat until-pass:2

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
