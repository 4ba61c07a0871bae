#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test. JOBS sets the jobs of the build and of ctest.
set -e
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# One style for the tree: a tracked C++ file out of the style of
# .clang-format fails the run, named with its first differing line.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror --ferror-limit=1
else
  echo "test: not a git checkout, the format check is skipped"
fi
# -O1 with line tables only: the build is most of the time spent here, and
# the sanitizers' reports still name the file and line.
flags="-O1 -g1 -DNDEBUG"
cmake -S . -B build/test -DGW_SANITIZE=ON -DGW_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
cmake --build build/test -j "$jobs"
cd build/test && ctest --output-on-failure -j "$jobs" --timeout 300
