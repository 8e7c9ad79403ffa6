# Thin wrapper over scripts/; each target installs what it needs first.
.PHONY: run test tsan memcheck bench package format format-check
run:
	bash scripts/run.sh
test:
	bash scripts/test.sh
# The file server's tests under ThreadSanitizer (build/tsan).
tsan:
	bash scripts/tsan.sh
# The optimised build's screen, tray and coroutine tests under valgrind.
memcheck:
	bash scripts/memcheck.sh
bench:
	bash scripts/bench.sh
package:
	bash scripts/package.sh
format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i
# Fails when a tracked source file differs from .clang-format.
format-check:
	bash scripts/format-check.sh
