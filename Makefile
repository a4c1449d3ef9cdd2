# Thin wrapper over CMake and CTest. `make test` and `make demo` work on a
# fresh Debian machine: they install what is missing first.
JOBS ?= $(shell nproc)
BUILD ?= build/release
ASAN_BUILD ?= build/asan

.PHONY: all deps build test test-sanitize bench demo clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (benchmarks are left out: their figures mean nothing there).
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTABRIMON_SANITIZE=ON -DTABRIMON_BENCHMARKS=OFF
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j$(JOBS)

# The benchmarks print their figures beside their targets; they run in a
# scratch folder because the controller writes its data logs there.
bench: build
	@d=$$(mktemp -d) && cd $$d && status=0 && \
	  for b in component/bench_cycle ports/ports_bench ec/ec_bench plant/plant_bench; do \
	    echo "== $$b" && $(CURDIR)/$(BUILD)/bench/$$b || status=1; \
	  done; rm -rf $$d; exit $$status

demo: build
	scripts/demo.sh $(ARGS)

clean:
	rm -rf build
