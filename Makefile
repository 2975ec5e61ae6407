# Two commands for a fresh machine: `make run` and `make test`.
JOBS      ?= $(shell nproc)
GEN       := -G Ninja
RELEASE   := build
ASAN      := build-asan
TSAN      := build-tsan
TSA       := build-tsa
BENCHDIR  := build-bench
FUZZDIR   := build-fuzz
# Seconds each libFuzzer harness runs in `make fuzz`.
FUZZ_SECONDS ?= 10
# Tests that also run under ThreadSanitizer (threaded code): whole folders,
# and of the engine the streaming, record, punch and crossfade suites with
# one song played through (all its suites and the long property tests would
# take the run far past ten minutes on two cores).
TSAN_ENGINE ?= engine\.((RecordTake|RecordStreamTest|ClusterStreamTest|PlayStreamTest|StopFromRecord|PunchPlayBack|CrossfadeEdit|EditCrossfade)\.|PlaySong\.Forward)
TSAN_TESTS ?= ^((platform|sim|rtx|util|zu2424rt|zu2424|audio|shell|app|file|filelib|scsi|storage|model|dialog|control|archiver|views)\.|grafix\.(WaveFormThreads|GrafixAnimatorTest)\.|remote\.MIDITest\.SynchroniserReads|remote\.NinePin|netlink\.(DispatchTest|BatchTest|NetBatchUnitTest|NetStatusTest|NetPollTest|NetlinkTaskTest|RoutingTest)\.|$(TSAN_ENGINE))

# Folders whose locks and guarded fields clang's thread-safety analysis
# checks in `make tsa` (their libraries are compiled, never linked).
TSA_LIBS  ?= rtx zu2424rt zu2424 filelib file storage engine model control audio remote sync grafix dialog scsi archiver

.PHONY: all deps build run test tsa tsan bench fuzz format-check clean

# The package lists of scripts/deps.d each target installs: building and
# running need the first two, and the README's recipes the tools in
# run-recipes; the tests, benches and fuzzers add the peers that judge them.
# `make deps` installs every list.
RUN_DEPS   := build shell-services screen run-recipes
TSA_DEPS   := $(RUN_DEPS) thread-safety
TEST_DEPS  := $(TSA_DEPS) bitmap-tests crossfade file-tests hfs-tests native-volumes network-tests optical-tests screen-tests \
              scsi-tests serial-tests time-tests timecode
TSAN_DEPS  := $(TEST_DEPS) thread-load
BENCH_DEPS := $(TEST_DEPS) audio-bench streaming-bench thread-load
FUZZ_DEPS  := $(RUN_DEPS) fuzz
FMT_DEPS   := format

all: build

deps:
	@bash scripts/deps.sh

build:
	@bash scripts/deps.sh $(RUN_DEPS)
	cmake -S . -B $(RELEASE) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVA_BUILD_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

run: build
	./$(RELEASE)/app/morva $(ARGS)

# A test that fails runs once more before the run counts it failed
# (TEST_ATTEMPTS=1 turns that off): the whole-program tests drive a real-time
# unit over simulated serial lines and can miss a deadline on a loaded
# machine. The first failure's output stays in the log, so a fault that
# shows only now and then can still be read there.
TEST_ATTEMPTS ?= 2

test: tsa format-check
	@bash scripts/deps.sh $(TEST_DEPS)
	cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DMORVA_SANITIZE=address
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy ctest --output-on-failure --repeat until-pass:$(TEST_ATTEMPTS) -j $(JOBS)

# Compile-only: clang with -Wthread-safety -Werror=thread-safety over the annotated
# folders (rtx/ThreadSafety.h); a lock taken out of the code fails it.
tsa:
	@bash scripts/deps.sh $(TSA_DEPS)
	cmake -S . -B $(TSA) $(GEN) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE= \
	  -DCMAKE_OPTIMIZE_DEPENDENCIES=ON -DMORVA_BUILD_TESTS=OFF -DMORVA_THREAD_SAFETY=ON
	cmake --build $(TSA) -j $(JOBS) --target $(TSA_LIBS)

# CPU workers stress-ng runs beside the ThreadSanitizer tests, so threads
# interleave as they do on a busy machine; 0 runs them without load.
TSAN_LOAD ?= 2

tsan:
	@bash scripts/deps.sh $(TSAN_DEPS)
	cmake -S . -B $(TSAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DMORVA_SANITIZE=thread
	cmake --build $(TSAN) -j $(JOBS)
	cd $(TSAN) && load=; \
	  if [ "$(TSAN_LOAD)" != 0 ]; then stress-ng --cpu $(TSAN_LOAD) --quiet & load=$$!; fi; \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy \
	  ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'; rc=$$?; \
	  if [ -n "$$load" ]; then kill $$load; wait $$load 2>/dev/null; fi; exit $$rc

# Cores the benchmarks are pinned to (a taskset list such as 4-7); empty:
# any core. The load average is printed beside each benchmark and verdict.
BENCH_CPUS ?=
BENCH_PIN := $(if $(strip $(BENCH_CPUS)),taskset -c $(BENCH_CPUS),)

bench:
	@bash scripts/deps.sh $(BENCH_DEPS)
	cmake -S . -B $(BENCHDIR) $(GEN) -DCMAKE_BUILD_TYPE=Release -DMORVA_BUILD_TESTS=OFF -DMORVA_BUILD_BENCH=ON
	cmake --build $(BENCHDIR) -j $(JOBS)
	@all=$$(date +%s); for b in $(BENCHDIR)/bench/bench_*; do \
	  echo "== $$b  [load $$(cut -d' ' -f1-3 /proc/loadavg)$(if $(strip $(BENCH_CPUS)), pinned to cores $(BENCH_CPUS),)]"; \
	  t=$$(date +%s); $(BENCH_PIN) $$b || exit 1; \
	  echo "== $$b took $$(( $$(date +%s) - t )) s  [load $$(cut -d' ' -f1-3 /proc/loadavg)]"; done; \
	echo "== all benches took $$(( $$(date +%s) - all )) s"

# libFuzzer harnesses (clang, ASan + UBSan) in their own build folder; not
# part of `make test`. See fuzz/CMakeLists.txt to add one.
fuzz:
	@bash scripts/deps.sh $(FUZZ_DEPS)
	cmake -S . -B $(FUZZDIR) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DMORVA_FUZZ=ON -DMORVA_BUILD_TESTS=OFF
	cmake --build $(FUZZDIR) -j $(JOBS) --target fuzzers
	bash fuzz/run.sh $(FUZZDIR) $(FUZZ_SECONDS)

# Lists the files under src/, tests/, bench/ and fuzz/ that .clang-format
# would change and fails naming them; changes nothing. A step of make test.
format-check:
	@bash scripts/deps.sh $(FMT_DEPS)
	bash scripts/check_format.sh

clean:
	rm -rf $(RELEASE) $(ASAN) $(TSAN) $(TSA) $(BENCHDIR) $(FUZZDIR)
