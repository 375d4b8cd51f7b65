# The two commands of the README. Everything else is CMake's.
JOBS ?= $(shell nproc)

.PHONY: test run bench deps

deps:
	./scripts/install-deps

test: deps
	cmake --preset test
	cmake --build --preset test -j $(JOBS)
	ctest --preset test -j $(JOBS)

run: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	./scripts/try-out build/dev

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
