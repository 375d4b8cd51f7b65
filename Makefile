# The two commands of the README. Everything else is CMake's.
JOBS ?= $(shell nproc)

# Options of the try-out, e.g. TRY_OUT=--second-computer.
TRY_OUT ?=

# How long `make fuzz` runs each harness, and how many run at once.
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 3

.PHONY: test run bench fuzz deps

deps:
	./scripts/install-deps

test: deps
	cmake --preset test
	cmake --build --preset test -j $(JOBS)
	ctest --preset test -j $(JOBS)

run: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS) --target try-out
	./scripts/try-out build/dev $(TRY_OUT)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)

fuzz: deps
	cmake --preset fuzz -D PLENDIX_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build --preset fuzz -j $(JOBS)
	cmake --build build/fuzz --target fuzz -j $(FUZZ_JOBS) -- -k 0
