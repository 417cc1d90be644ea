# The two set-up commands: `make run` and `make test`. Both install what is missing first.
.PHONY: deps build run test bench fuzz windows clean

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

clean:
	rm -rf build
