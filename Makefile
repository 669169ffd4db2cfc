# Two set-up commands: `make run` and `make test`. Both install what is missing first (the
# test's browsers only for `make test`).
# `make install` (PREFIX, DESTDIR) builds first too; `make package` builds a .deb in PACKAGE_DIR.
BUILD_DIR ?= build
PREFIX ?= /usr/local
PACKAGE_DIR ?= build-package
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# ON makes every compiler warning an error (CI).
WERROR ?= OFF

WINDOWS_DIR ?= build-windows

FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_TARGETS = fuzz_bmp fuzz_jpeg fuzz_dc_scans fuzz_settings fuzz_page fuzz_location fuzz_handover

.PHONY: run test build deps browser-deps fuzz-deps tidy-deps windows-deps install package clean fuzz tidy windows windows-test screenshots

deps:
	@bash tools/install-deps.sh debian-packages.txt
	@bash tools/make-locales.sh

# Only the browser test of the page uses the browsers and node.
browser-deps: deps
	@bash tools/install-deps.sh debian-packages-browser.txt

# The fuzz tool chain is large and only the fuzz targets use it.
fuzz-deps: deps
	@bash tools/install-deps.sh debian-packages-fuzz.txt

# clang-tidy, run over the program's sources by `make tidy` (CI) only.
tidy-deps: deps
	@bash tools/install-deps.sh debian-packages-tidy.txt

# The MinGW-w64 cross tool chain, what builds the dependencies from Debian's sources, and Wine.
windows-deps: deps
	@bash tools/install-deps.sh debian-packages-windows.txt

build: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DTHUMBWRIGHT_WERROR=$(WERROR)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/app/thumbwright

test: browser-deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The pictures in docs/ as the program's users see them, under ja_JP.UTF-8: the windows under
# Xvfb (the demo folder DEMO, /tmp/demo, must not be there yet), the page in the browsers.
screenshots: browser-deps build
	@bash tools/install-deps.sh debian-packages-screenshots.txt
	bash tools/window-screenshots.sh $(BUILD_DIR) docs
	LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 bash tools/page-screenshots.sh $(BUILD_DIR) docs
	LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 SCREENSHOTS=docs bash tests/browser/run-browser-test.sh \
	  $(BUILD_DIR)/tests/gallery_fixture resources $(BUILD_DIR)/tests/browser-test

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# A build folder of its own: Debian's hardening flags, dates from the last commit.
package: deps
	bash tools/build-package.sh $(PACKAGE_DIR) $(JOBS) $(WERROR)

# Builds the fuzz targets with clang and runs them side by side on every core for FUZZ_SECONDS,
# from seeds the build makes and the corpus kept in FUZZ_DIR.
fuzz: fuzz-deps
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHUMBWRIGHT_FUZZ=ON -DTHUMBWRIGHT_WERROR=$(WERROR)
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	bash tools/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# clang-tidy with the checks of .clang-tidy over the program's sources, from BUILD_DIR's
# compile commands (built first).
tidy: tidy-deps build
	JOBS=$(JOBS) bash tools/run-clang-tidy.sh $(BUILD_DIR)

# The Windows build in WINDOWS_DIR, its dependencies built from Debian's source packages into
# the user's cache first (once), then the zip: WINDOWS_DIR/Thumbwright-<version>-win64.zip.
windows: windows-deps
	bash tools/windows/build.sh $(WINDOWS_DIR) $(JOBS) $(WERROR)

# The Windows build's tests under Wine (CTest label "wine": every suite), after the Linux build
# that the batch command's bytes are compared with. A suite that fails is run once more: Wine
# now and then fails a process of its own accord (a window it did not create, when the suites
# ran on its display), which says nothing of the program; one that fails twice fails the target.
windows-test: build windows
	cd $(WINDOWS_DIR) && ctest --output-on-failure -j $(JOBS) -L wine --repeat until-pass:2

clean:
	rm -rf $(BUILD_DIR)
