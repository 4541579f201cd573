# The two commands a user needs: `make run [IMAGE=path]` and `make test`.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
WINDOWS_DIR := build/windows

PREFIX ?= /usr/local

.PHONY: run test deps release test-build windows windows-configure windows-test-build \
        windows-installer bench install package clean

deps:
	@scripts/install-deps

release: deps
	@cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DTAVREL_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

run: release
	@scripts/run-viewer $(RELEASE_DIR) "$(IMAGE)"

# Tests run the sanitized build: AddressSanitizer and UndefinedBehaviorSanitizer.
test-build: deps
	@cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_SANITIZE=ON -DTAVREL_BENCH=OFF >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

# Windows: cross-built with mingw-w64 (statically linked tavrel.exe), tested under Wine.
windows-configure: deps
	@cmake -S . -B $(WINDOWS_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake \
	  -DCMAKE_BUILD_TYPE=Release >/dev/null

windows: windows-configure
	@cmake --build $(WINDOWS_DIR) --target tavrel -j $(JOBS)

# `make windows-installer`: build/windows/tavrel-setup-<version>.exe, a per-user NSIS installer.
windows-installer: windows-configure
	@cmake --build $(WINDOWS_DIR) --target windows_installer -j $(JOBS)

windows-test-build: windows-configure
	@cmake --build $(WINDOWS_DIR) -j $(JOBS)

# The tests labelled "wine" drive the real tavrel.exe from the Linux build: they run in the Wine
# session before the Windows suite, whose installer test leaves Wine's screen at 1024 x 768 for
# the programs started after it.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
test: test-build windows-test-build
	@$(SANITIZER_ENV) ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS) -LE wine
	@scripts/wine-session sh -c '$(SANITIZER_ENV) ctest --test-dir $(TEST_DIR) --output-on-failure -L wine && \
	  ctest --test-dir $(WINDOWS_DIR) --output-on-failure -j $(JOBS) --timeout 300'

# `make install [PREFIX=/usr/local] [DESTDIR=...]`: the binary, desktop entry, icons, metainfo, man page.
install: release
	@cmake --install $(RELEASE_DIR) --prefix $(PREFIX)

# `make package`: build/release/tavrel_<version>_<arch>.deb
package: release
	@cd $(RELEASE_DIR) && cpack -G DEB

bench: deps
	@cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTAVREL_TESTS=OFF >/dev/null
	@cmake --build build/bench -j $(JOBS)

clean:
	rm -rf build
