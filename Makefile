# Thin wrapper over CMake. The program is built in build/; the tests build
# everything, warnings as errors, in build-test/, so that their -Werror never
# reaches a plain build.
BUILD ?= build
TEST_BUILD ?= build-test
SAN_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)

.PHONY: all deps test-deps run test sanitize clean

# What a fresh machine lacks is installed first (nothing when all is there).
deps:
	@bash .ci/install-deps

# The tests need more than the build: tmux runs the terminal tests, luit
# (x11-utils) and the locale sources (locales) the Latin-1 one, which would
# be skipped without them.
TEST_PACKAGES = tmux x11-utils locales ansible-core
test-deps:
	@bash .ci/install-deps $(TEST_PACKAGES)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

all: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Only what the program needs, so that the first start is quick.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target swaptex
	$(BUILD)/app/swaptex

$(TEST_BUILD)/build.ninja:
	cmake -S . -B $(TEST_BUILD) -G Ninja -DSWAPTEX_WERROR=ON

# Everything, with warnings as errors: the project's own check.
test: test-deps $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS)
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS)

$(SAN_BUILD)/build.ninja:
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSWAPTEX_SANITIZE=ON \
	  -DSWAPTEX_WERROR=ON

sanitize: test-deps $(SAN_BUILD)/build.ninja
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(SAN_BUILD)
