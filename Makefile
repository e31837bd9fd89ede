# Convenience front end over CMake and Ninja.
#   make        build everything into build/
#   make test   build and run every test, then the core tests again under
#               AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/)
#   make fuzz   build the libFuzzer targets with clang (in build-fuzz/) and run each for
#               FUZZ_SECONDS seconds
#   make run    build and start the IDE on a copy of examples/demo.QEL (build/demo/)
#   make deps   install what a fresh Debian machine lacks
#   make install [PREFIX=/usr/local] [DESTDIR=...]   install the programs and desktop files
#   make package   build the Debian package (build/qel-ide_*.deb)
#   make windows   cross-build the command-line programs for Windows x64 (build-win/bin/*.exe)
#   make test-windows   build them with their tests and run the tests under Wine
#   make vsix   build the VS Code extension with the Linux programs (build/qel-<version>-linux-x64.vsix)
#               and with the Windows ones (build/qel-<version>-win32-x64.vsix)

BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
WIN_BUILD ?= build-win
FUZZ_SECONDS ?= 60
# Warnings are errors where they help: in the builds of `make test` (and so CI). A plain
# `make` or `make run` only shows them, so a newer compiler's new warning never stops a
# user's build. `make test TEST_WERROR=OFF` for a compiler that warns about more than ours.
WERROR ?= OFF
TEST_WERROR ?= ON

.PHONY: all build deps configure test test-asan test-windows windows fuzz run install package vsix clean

all: build

deps:
	@bash tools/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQEL_WERROR=$(WERROR) $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: configure
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQEL_WERROR=$(TEST_WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-windows

# The compiler, the editor model and the simulator without Qt, checked for memory errors and undefined
# behaviour by the same tests.
test-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQEL_WERROR=$(TEST_WERROR) $(CMAKE_FLAGS) \
	  -DQEL_SANITIZE=ON -DQEL_BUILD_GUI=OFF -DQEL_BUILD_BENCH=OFF -DQEL_BUILD_TESTS=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The command-line programs for Windows x64, cross-built with MinGW-w64 and linked statically
# (cmake/mingw-w64.cmake). Their tests run under Wine and compare the programs with the Linux
# ones of $(BUILD), so those are built first.
WIN_CONFIGURE = cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DQEL_WERROR=$(TEST_WERROR) -DQEL_LINUX_BUILD=$(abspath $(BUILD))
WIN_PROGRAMS = qelc qelsim qelflash qel-lsp

windows: deps
	$(WIN_CONFIGURE)
	cmake --build $(WIN_BUILD) -j $(JOBS) --target $(WIN_PROGRAMS)

test-windows: configure
	cmake --build $(BUILD) -j $(JOBS) --target qelc qelsim gen_program
	$(WIN_CONFIGURE)
	cmake --build $(WIN_BUILD) -j $(JOBS)
	cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Warnings stay errors in the g++ build; clang may warn about other things.
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQEL_FUZZ=ON -DQEL_WERROR=OFF \
	  -DQEL_BUILD_GUI=OFF -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	bash tools/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The IDE opens a working copy of the demo in the build folder: compiling writes the HEX
# and listing beside the source, and examples/ holds the expected ones the tests compare
# against. The copy is refreshed only when the example is newer, so edits survive.
DEMO_DIR := $(abspath $(BUILD))/demo

run: build
	@mkdir -p "$(DEMO_DIR)" && cp -u examples/demo.QEL "$(DEMO_DIR)/demo.QEL"
	@if [ -x $(BUILD)/bin/qel-ide ]; then \
	  $(BUILD)/bin/qel-ide "$(DEMO_DIR)/demo.QEL"; \
	else \
	  cd "$(DEMO_DIR)" && "$(abspath $(BUILD))/bin/qelc" demo.QEL; \
	fi

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cd $(BUILD) && cpack -G DEB

VERSION := ${shell sed -n 's/^project.qel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt}

# The extension's npm packages come from its committed package-lock.json (npm ci).
vsix: configure
	cmake --build $(BUILD) -j $(JOBS) --target qel-lsp qelc qelsim qelflash
	bash editors/vscode/package.sh $(BUILD) $(BUILD)/qel-$(VERSION)-linux-x64.vsix
	$(MAKE) --no-print-directory windows
	bash editors/vscode/package.sh $(WIN_BUILD) $(BUILD)/qel-$(VERSION)-win32-x64.vsix win32-x64

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
