# Lumora: the two commands of the README, plus the pieces they are made of.
#   make run   - build and start the product
#   make test  - install packages, build, run every test (plain, ASan+UBSan, TSan, fuzz)
JOBS ?= $(shell nproc)
GEN := -G Ninja
CTEST := ctest --output-on-failure -j $(JOBS)

.PHONY: all deps build install package test test-plain test-asan test-tsan test-fuzz run bench demo clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B build $(GEN) >/dev/null
	@cmake --build build -j $(JOBS)

# Installs the programs and the files delivered beside them (PREFIX, default /usr/local).
PREFIX ?= /usr/local
install: build
	@cmake --install build --prefix $(PREFIX)

# Debian packages of the programs (lumora-server, lumora-booth, lumora-rosterpad) in build/.
package: build
	@cd build && cpack -G DEB

# $(call timed,COMMANDS): runs the step's commands (joined with "&&") and prints how long
# the step took when it ends, failed or not. The line also goes to $(STEP_TIMES), which
# `make test` prints at its end.
STEP_TIMES := build/step-times.txt
define timed
@start=$$(date +%s); status=0; ( $(1) ) || status=$$?; \
  line="$@: $$(( $$(date +%s) - start )) s$$( [ $$status -eq 0 ] || echo ' (failed)')"; \
  echo "== $$line"; mkdir -p build; echo "$$line" >> $(STEP_TIMES); exit $$status
endef

test-plain: deps
	$(call timed, cmake -S . -B build $(GEN) >/dev/null && cmake --build build -j $(JOBS) && \
	  $(CTEST) --test-dir build -LE fuzz)

test-asan: deps
	$(call timed, cmake -S . -B build-asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DLUMORA_SANITIZE=asan >/dev/null && \
	  cmake --build build-asan -j $(JOBS) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    $(CTEST) --test-dir build-asan -LE fuzz)

test-tsan: deps
	$(call timed, cmake -S . -B build-tsan $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_SANITIZE=tsan >/dev/null && \
	  cmake --build build-tsan -j $(JOBS) --target tsan-tests && \
	  TSAN_OPTIONS=halt_on_error=1 $(CTEST) --test-dir build-tsan -L tsan)

test-fuzz: deps
	$(call timed, CC=clang CXX=clang++ cmake -S . -B build-fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_FUZZ=ON >/dev/null && \
	  cmake --build build-fuzz -j $(JOBS) --target fuzzers && \
	  $(CTEST) --test-dir build-fuzz -L fuzz)

# The four steps in order, then the time each took.
test:
	@mkdir -p build && rm -f $(STEP_TIMES)
	@$(MAKE) --no-print-directory test-plain test-asan test-tsan test-fuzz; status=$$?; \
	  echo "== time of each step:"; cat $(STEP_TIMES) 2>/dev/null; exit $$status

run: build
	@bash scripts/run.sh

bench: build
	@bash bench/run-all.sh

# A whole sitting on this machine: headless server, simulated booths, the packed zip shown.
demo: deps
	@cmake -S . -B build $(GEN) >/dev/null
	@cmake --build build -j $(JOBS) --target lumora-server lumora-sim lumora-pkg
	@bash scripts/demo.sh build

clean:
	rm -rf build build-asan build-tsan build-fuzz
