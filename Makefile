# The two set-up commands: `make run` and `make test`. Both install what is missing first:
# `make run` only the packages that building and running the Linux program need, and it builds
# only the program, the accessibility module it loads and the resource tool with its preview;
# `make test` everything.
.PHONY: deps run-deps build run run-targets test bench fuzz windows windows-test package clean

# What `make run` builds: the program and the accessibility module it loads, and the resource
# tool with its form preview (no tests, no benchmarks, no other tools but the ones the
# program's resources are made with).
RUN_TARGETS = Tolvanex tolvanex-atk tolvanex-res tolvanex-preview

deps:
	@bash scripts/install-deps

run-deps:
	@bash scripts/install-deps --run

build: deps
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux

run: run-deps
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux --target $(RUN_TARGETS)
	@bash scripts/run

run-targets:
	@echo $(RUN_TARGETS)

test: deps
	@bash scripts/test

bench: build
	@bash scripts/bench

fuzz: deps
	@bash scripts/fuzz $(SECONDS)

windows: build
	@bash scripts/build-windows

# The Debian package build/linux/tolvanex_<version>_amd64.deb (CPack, from the Release build).
package: build
	@cmake --build --preset linux --target package

# The Windows builds and their runs under Wine: the 64-bit twin and the shipped 32-bit file.
windows-test: windows
	@bash scripts/install-wine32
	@/usr/bin/python3 tests/pe/check_pe.py
	@/usr/bin/python3 tests/wine/run_wine_tests.py
	@/usr/bin/python3 tests/wine/run_wine_tests.py --arch win32

clean:
	rm -rf build
