# Thin wrapper over CMake for the two set-up commands of the README.
#
#   make demo    build the two programs and the demo dictionary, then run
#                qirapos on a fresh copy of it
#   make check   a short fuzz run of each fuzz target, then every test built
#                with warnings as errors, then again under AddressSanitizer and
#                UndefinedBehaviorSanitizer
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SAN_BUILD ?= build-san

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600

PREFIX ?= /usr/local
DEB_BUILD ?= build-deb

.PHONY: bench screenshots all deps demo check test test-san fuzz fuzz-short fuzz-build install deb deb-only clean

all: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh scripts/install-deps.sh

demo: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target qirapos qiradic demo_dictionary
	@mkdir -p $(BUILD)/demo/try
	@cp $(BUILD)/demo/QIRA.DIC $(BUILD)/demo/try/QIRA.DIC
	@echo "A fresh copy of the demo dictionary: $(BUILD)/demo/try/QIRA.DIC"
	@echo "(open the same copy again with: $(BUILD)/qirapos $(BUILD)/demo/try/QIRA.DIC)"
	$(BUILD)/qirapos $(BUILD)/demo/try/QIRA.DIC

check: deps fuzz-short test test-san

test:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQIRA_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-san:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQIRA_WERROR=ON -DQIRA_SANITIZE=ON >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The fuzzers, with clang's libFuzzer under both sanitizers, seeded with
# dictionaries from qiradic and the kept regression inputs.  `make fuzz` runs
# each for FUZZ_SECONDS; the test command runs them for half a minute each.
# A crash stops the run; its input lands in $(FUZZ_BUILD)/crashes: keep it in
# tests/fuzz/regressions/ once fixed.
fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQIRA_FUZZ=ON -DQIRA_SANITIZE=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_dictionary fuzz_keys fuzz_listing fuzz_exchange qiradic

fuzz: fuzz-build
	@mkdir -p $(FUZZ_BUILD)/corpus/dictionary $(FUZZ_BUILD)/corpus/keys $(FUZZ_BUILD)/corpus/listing $(FUZZ_BUILD)/corpus/exchange $(FUZZ_BUILD)/crashes
	$(FUZZ_BUILD)/qiradic build --force demo/demo.txt $(FUZZ_BUILD)/corpus/dictionary/demo.dic
	cp tests/fuzz/regressions/dictionary/* $(FUZZ_BUILD)/corpus/dictionary/
	cp tests/fuzz/regressions/keys/* $(FUZZ_BUILD)/corpus/keys/
	cp tests/fuzz/regressions/listing/* $(FUZZ_BUILD)/corpus/listing/
	cp tests/fuzz/regressions/exchange/* $(FUZZ_BUILD)/corpus/exchange/
	$(FUZZ_BUILD)/tests/fuzz_dictionary -max_total_time=$(FUZZ_SECONDS) -max_len=16384 -timeout=10 \
	  -artifact_prefix=$(FUZZ_BUILD)/crashes/ -print_final_stats=1 $(FUZZ_BUILD)/corpus/dictionary
	$(FUZZ_BUILD)/tests/fuzz_keys -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -timeout=10 \
	  -artifact_prefix=$(FUZZ_BUILD)/crashes/ -print_final_stats=1 $(FUZZ_BUILD)/corpus/keys
	$(FUZZ_BUILD)/tests/fuzz_listing -max_total_time=$(FUZZ_SECONDS) -max_len=16384 -timeout=10 \
	  -artifact_prefix=$(FUZZ_BUILD)/crashes/ -print_final_stats=1 $(FUZZ_BUILD)/corpus/listing
	$(FUZZ_BUILD)/tests/fuzz_exchange -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -timeout=10 \
	  -artifact_prefix=$(FUZZ_BUILD)/crashes/ -print_final_stats=1 $(FUZZ_BUILD)/corpus/exchange

fuzz-short:
	$(MAKE) fuzz FUZZ_SECONDS=30

# The benchmarks on the real-sized dictionary from mecab-ipadic, and
# qiradic's tools on the one fitted from SKK-JISYO.L; the table goes to
# docs/benchmarks.md.
bench: all
	sh scripts/make-ipadic-dictionary.sh $(BUILD)
	sh scripts/make-skk-dictionary.sh $(BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target qira_bench
	$(BUILD)/bench/qira_bench $(BUILD)/bench/IPADIC.DIC $(BUILD)/qirapos $(BUILD)/qiradic $(BUILD)/bench/skk \
	  docs/benchmarks.md --benchmark_min_time=0.5

# The README's pictures of the three screens, from the real program.
screenshots: all
	@mkdir -p docs
	$(BUILD)/tests/screenshots docs

# Installs the two programs and their manual pages under PREFIX (DESTDIR
# for staging).
install:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target qirapos qiradic
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)

# A Debian package in $(DEB_BUILD)/, built as Debian builds its packages:
# dpkg-buildflags' compiler and linker flags with every hardening feature on
# (fortify, stack protector, relro, bindnow, PIE), dependencies from
# dpkg-shlibdeps, binaries stripped as dh_strip strips them.  deb-only builds
# it with what the set-up installed, without running the set-up.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb: deps
	@$(MAKE) --no-print-directory deb-only

deb-only:
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DQIRA_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" -DCMAKE_STRIP=$(CURDIR)/packaging/strip >/dev/null
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
