# Thin wrapper over CMake and CTest. `make test` and `make demo` work on a
# fresh Debian machine: they install what is missing first.
JOBS ?= $(shell nproc)
BUILD ?= build/release
ASAN_BUILD ?= build/asan
TSAN_BUILD ?= build/tsan

.PHONY: all deps build test test-sanitize test-tsan bench demo clean format format-check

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

# The same suite under ThreadSanitizer. omniORB's own code is not
# instrumented: tests/tsan.supp names what it alone causes. Every process
# the tests start writes its reports to $(TSAN_BUILD)/tsan-reports, so that
# a report from a process whose exit status no test looks at fails too.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABRIMON_TSAN=ON -DTABRIMON_BENCHMARKS=OFF
	cmake --build $(TSAN_BUILD) -j$(JOBS)
	@rm -rf $(TSAN_BUILD)/tsan-reports && mkdir -p $(TSAN_BUILD)/tsan-reports
	cd $(TSAN_BUILD) && \
	  TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp log_path=$(CURDIR)/$(TSAN_BUILD)/tsan-reports/report" \
	  ctest --output-on-failure -j$(JOBS); status=$$?; \
	  if [ -n "$$(ls tsan-reports)" ]; then cat tsan-reports/*; echo "ThreadSanitizer reports above"; exit 1; fi; \
	  exit $$status

# The benchmarks print their figures beside their targets; they run in a
# scratch folder because the controller writes its data logs there.
bench: build
	@d=$$(mktemp -d) && cd $$d && status=0 && \
	  for b in component/bench_cycle ports/ports_bench ec/ec_bench plant/plant_bench console/console_bench; do \
	    echo "== $$b" && $(CURDIR)/$(BUILD)/bench/$$b || status=1; \
	  done; rm -rf $$d; exit $$status

demo: build
	scripts/demo.sh $(ARGS)

# Every C++ file of the tree in the project's format (.clang-format).
format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# The Debian packages tabrimon and tabrimon-dev, from the release build, in
# $(BUILD)/packages; package-check also runs lintian and the unpacked programs.
.PHONY: package package-check
package: build
	cd $(BUILD) && cpack -G DEB

package-check: build
	scripts/package-check.sh $(BUILD)

clean:
	rm -rf build
