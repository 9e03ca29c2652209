# Two entry points: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)

.PHONY: setup configure build test test-stress test-asan test-tsan run bench soak torture fuzz install uninstall package clean

setup:
	scripts/setup.sh

configure: setup
	cmake --preset default

build: configure
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS)

# The suite again, with a busy process on every core beside it.
test-stress: build
	scripts/test-stress.sh

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan).
test-asan: setup
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The engine, state and bridge tests built with ThreadSanitizer (build-tsan).
test-tsan: setup
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# The Standalone; with no display, the demo rendered through each example model instead.
run: build
	scripts/run-standalone.sh

bench: build
	scripts/run-benchmarks.sh

# Each fuzz target for FUZZ_SECONDS (60 by default), or FUZZ_INPUTS inputs, in build-fuzz, built
# with clang; FUZZ_TARGETS picks doors, FUZZ_MERGE=1 minimises what the run found into
# fuzz/corpus, FUZZ_PROCESSES=N runs a door in N processes on one corpus. Not part of `test`.
fuzz: setup
	scripts/run-fuzz.sh

# Ten minutes through the real processor while models, parameters, state and the page's requests
# change around it; shorter with SOAK_SECONDS=60, under the sanitizers with SOAK_PRESET=asan.
SOAK_SECONDS ?= 600
SOAK_PRESET ?= default
soak: setup
	cmake --preset $(SOAK_PRESET)
	cmake --build --preset $(SOAK_PRESET) --target ormalin_soak -j $(JOBS)
	scripts/run-soak.sh $(SOAK_PRESET) $(SOAK_SECONDS)

# The host's torture test at length: TORTURE_SECONDS per format through the VST3 and the LV2,
# TORTURE_SEED to repeat a run's draws, TORTURE_PRESET=asan for the sanitizer build. The suite
# runs it short.
TORTURE_SECONDS ?= 300
TORTURE_SEED ?= $(shell date +%s)
TORTURE_PRESET ?= default
torture: setup
	cmake --preset $(TORTURE_PRESET)
	cmake --build --preset $(TORTURE_PRESET) --target Ormalin_VST3 Ormalin_LV2 ormalin_plugin_host_tests -j $(JOBS)
	scripts/run-torture.sh $(TORTURE_PRESET) $(TORTURE_SECONDS) $(TORTURE_SEED)

# The VST3 in ~/.vst3, the LV2 in ~/.lv2, the Standalone in ~/.local, the example models in the
# user's library; `uninstall` takes away what `install` put there.
install: build
	scripts/user-install.sh install

uninstall:
	scripts/user-install.sh uninstall

# A Debian package of the same files below /usr, in build/.
package: build
	cmake --build --preset default --target package

clean:
	rm -rf build build-asan build-tsan build-fuzz
