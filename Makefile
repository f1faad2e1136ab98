# Two commands set up a fresh Debian machine: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
PACKAGE_DIR ?= $(BUILD_DIR)/package

# Build settings (CMake cache variables, see docs/releasing.md) go to the
# configure step only when given, on the command line or in the
# environment: one left out keeps the value the build folder holds, and
# one given empty clears it. CMAKE_ARGS adds any other configure argument.
#   make build BUILD_DIR=build-new QUELMIRA_VERSION_OVERRIDE=9.0.0 \
#     QUELMIRA_CA_BUNDLE_FILE=/tmp/trust/ca.pem QUELMIRA_RELEASE_PUBLIC_KEY_FILE=/tmp/trust/release.pub
BUILD_SETTINGS := QUELMIRA_CA_BUNDLE_FILE QUELMIRA_RELEASE_PUBLIC_KEY_FILE QUELMIRA_VERSION_OVERRIDE \
  QUELMIRA_RELEASE_API_URL QUELMIRA_RELEASE_PROJECT_URL QUELMIRA_RELEASE_PROJECT_ID QUELMIRA_SELF_UPDATE
CMAKE_ARGS ?=
given_settings = $(strip $(foreach v,$(BUILD_SETTINGS),$(if $(filter-out undefined,$(origin $(v))),'-D$(v)=$($(v))')))

.PHONY: all setup configure build run test bench fuzz install package clean

all: build

setup:
	@./scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(given_settings) $(CMAKE_ARGS) > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -x $(BUILD_DIR)/quelmira-backup ]; then ./$(BUILD_DIR)/quelmira-backup; \
	else echo "quelmira-backup is not built yet"; exit 1; fi

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Installs under PREFIX (DESTDIR, when set, is put before it).
install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The release package in PACKAGE_DIR, signed when QUELMIRA_SIGNING_KEY names
# a minisign secret key file (see docs/releasing.md); TAG sets its tag.
package: build
	@./scripts/package.sh $(BUILD_DIR) $(PACKAGE_DIR)

bench: build
	@./scripts/run-benchmarks.sh $(BUILD_DIR)

# Every fuzz target for FUZZ_SECONDS each, in build-fuzz (clang, libFuzzer,
# address and undefined-behaviour sanitizers).
fuzz: setup
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(JOBS) ./scripts/fuzz.sh

clean:
	rm -rf $(BUILD_DIR)
