# The two commands of the README: `make run` and `make test`. Both install what the
# build needs first (Debian packages), so a fresh clone needs nothing else.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
# The benchmarks build on their own, always Release, so that every run compares alike.
BENCH_BUILD ?= build-bench
JOBS ?= $(shell nproc)
PACKAGES = cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev python3 python3-dev pybind11-dev python3-numpy python3-pytest help2man dpkg-dev nlohmann-json3-dev python3-pyvisa python3-pyvisa-py pkg-config libcpp-httplib-dev chromium libmatio-dev libhdf5-dev python3-scipy python3-h5py iproute2 util-linux
PREFIX ?= /usr/local
SUDO = $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build run test test-sanitize fuzz bench bench-share install package clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi
	@# The view's plotting library and the browser tests' driver, as package-lock.json pins
	@# them; Node.js and npm from Debian only where no npm is there already.
	@command -v npm >/dev/null 2>&1 || { echo "installing: nodejs npm"; \
	  $(SUDO) apt-get update -qq && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nodejs npm; }
	@if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then \
	  npm ci --no-audit --no-fund; \
	fi

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/kvx --model kvx910 acquire CH1 -o ch1.isf --plot ch1.svg

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKVX_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS (60) each, in a clang build of its own.
fuzz: PACKAGES += clang libclang-rt-dev
fuzz: deps
	bash fuzz/run.sh

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BENCH_BUILD)/bin/*_bench; do [ -x "$$b" ] && $$b; done
	@if [ -x $(BENCH_BUILD)/bin/python_acquire_reference ]; then /usr/bin/python3 bench/python_acquire_bench.py $(BENCH_BUILD); fi
	@if [ -x $(BENCH_BUILD)/bin/python_acquire_reference ]; then /usr/bin/python3 bench/python_busy_thread_bench.py $(BENCH_BUILD); fi
	/usr/bin/python3 bench/process_bench.py $(BENCH_BUILD)
	/usr/bin/python3 bench/serve_resets_bench.py $(BENCH_BUILD)
	/usr/bin/python3 bench/wavefile_numpy_bench.py $(BENCH_BUILD)
	node bench/view_bench.js $(BENCH_BUILD)/bin/kvx

bench-share: PACKAGES += linux-perf
bench-share: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target benchmarks
	/usr/bin/python3 bench/sim_share.py $(BENCH_BUILD)

# kvx, its drivers and libraries, man page and bash completion under PREFIX.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the same files under /usr, in $(BUILD), checked by lintian.
# CPack calls ldconfig for any library below /usr/lib, private ones too; the README
# says why that one tag is let pass.
package: PACKAGES += lintian
package: build
	cd $(BUILD) && cpack -G DEB
	lintian --fail-on error,warning --suppress-tags maintscript-calls-ldconfig $(BUILD)/kvx_$$(sed -n 's/^project(kvx VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)_*.deb

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(BENCH_BUILD) build-fuzz
