# Thin wrapper over CMake for the two set-up commands of the README.
#
#   make demo    build, then run qirapos on a fresh copy of the demo dictionary
#   make check   build with warnings as errors and run every test, then again
#                under AddressSanitizer and UndefinedBehaviorSanitizer
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SAN_BUILD ?= build-san

.PHONY: all deps demo check test test-san clean

all: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh tools/install-deps.sh

demo: all
	@mkdir -p $(BUILD)/demo/try
	@cp $(BUILD)/demo/QIRA.DIC $(BUILD)/demo/try/QIRA.DIC
	@echo "A fresh copy of the demo dictionary: $(BUILD)/demo/try/QIRA.DIC"
	@echo "(open the same copy again with: $(BUILD)/qirapos $(BUILD)/demo/try/QIRA.DIC)"
	$(BUILD)/qirapos $(BUILD)/demo/try/QIRA.DIC

check: deps test test-san

test:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQIRA_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-san:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQIRA_WERROR=ON -DQIRA_SANITIZE=ON >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
