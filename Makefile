# Thin wrapper over CMake; the build directory is build/.
BUILD ?= build
SAN_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)

.PHONY: all deps run test sanitize clean

# What a fresh machine lacks is installed first (nothing when all is there).
deps:
	@bash .ci/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

all: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Only what the program needs, so that the first start is quick.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target swaptex
	$(BUILD)/app/swaptex

# Everything, with warnings as errors: the project's own check.
test: deps $(BUILD)/build.ninja
	cmake -S . -B $(BUILD) -DSWAPTEX_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(SAN_BUILD)/build.ninja:
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSWAPTEX_SANITIZE=ON \
	  -DSWAPTEX_WERROR=ON

sanitize: deps $(SAN_BUILD)/build.ninja
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
