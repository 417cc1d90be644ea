# The two set-up commands: `make run` and `make test`. Both install what is missing first.
.PHONY: deps build run test bench fuzz windows package clean

deps:
	@bash scripts/install-deps

build: deps
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux

run: build
	@bash scripts/run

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

clean:
	rm -rf build
