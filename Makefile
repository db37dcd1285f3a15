# Velmo: the two commands a newcomer needs are `make demo` and `make test`.
# Both install what the machine lacks, configure once and build incrementally.

BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
WERROR     ?= OFF
SANITIZE   ?= OFF
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all deps configure build test demo bench package windows web web-bench clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DVELMO_WERROR=$(WERROR) -DVELMO_SANITIZE=$(SANITIZE) $(CMAKE_ARGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

demo: build
	@bash scripts/demo.sh $(BUILD)

bench: build
	@bash scripts/bench.sh $(BUILD)

# A Debian package of the three programs with their man pages, completion,
# desktop entry and icons, built by CPack into $(BUILD)/velmo_VERSION_ARCH.deb.
package: build
	cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD)

# Windows: cross-built with mingw-w64 into build-windows; test-windows runs its
# tests under wine against the Linux build's tamrin-sim (make test does too).
WINDOWS_BUILD ?= build-windows
.PHONY: test-windows

windows: deps
	@WERROR=$(WERROR) JOBS=$(JOBS) bash scripts/windows-build.sh $(WINDOWS_BUILD)

test-windows: build
	@JOBS=$(JOBS) bash scripts/windows-test.sh --sim $(BUILD)/bin/tamrin-sim --werror $(WERROR) $(WINDOWS_BUILD)

# The web page: built with emscripten into build-web (index.html, velmo.js,
# velmo.wasm and the page's files), to be served by any static host.
WEB_BUILD ?= build-web

web: deps
	@WERROR=$(WERROR) JOBS=$(JOBS) bash scripts/web-build.sh $(WEB_BUILD)

# The page against velmo-cli on the same simulator (program at 1 ms latency),
# its first paint and probe, and its files' size: printed, not asserted.
web-bench: build web
	node --experimental-websocket --no-warnings bench/web_bench.mjs $(WEB_BUILD) $(BUILD)/bin/tamrin-sim $(BUILD)/bin/velmo-cli
