#!/usr/bin/env bash
# scripts/mutants on a tiny project of its own: one planted fault its test catches, one the
# test misses, one whose text is gone. The line for each, the exit status, and the planted file
# restored byte for byte in the copy while the checkout itself is never written.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

repo=$tmp/repo
mkdir -p "$repo/tests/mutants"
cat > "$repo/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.16)
project(mini CXX)
find_package(GTest REQUIRED)
add_executable(mini_test calc.cpp calc_test.cpp)
target_link_libraries(mini_test GTest::gtest GTest::gtest_main)
CM
printf 'int Add(int a, int b) {\n  return a + b;\n}\n' > "$repo/calc.cpp"
cat > "$repo/calc_test.cpp" <<'CT'
#include <gtest/gtest.h>
int Add(int a, int b);
TEST(Calc, Zero) { EXPECT_EQ(Add(0, 0), 0); }
TEST(Calc, Adds) { EXPECT_EQ(Add(2, 3), 5); }
CT
cat > "$repo/tests/mutants/calc.txt" <<'TB'
# planted faults of the tiny project
== add-subtracts
file: calc.cpp
test: mini_test
why: a sum turned into a difference
--- find
  return a + b;
--- replace
  return a - b;

== spaced
file: calc.cpp
test: mini_test
why: a change no test can see
--- find
int Add(int a, int b) {
--- replace
int Add(int a,  int b) {

== gone
file: calc.cpp
test: mini_test Calc.*
why: text that is no longer there
--- find
  return a * b;
--- replace
  return 0;
TB
git -C "$repo" init -q
git -C "$repo" add -A
before=$(sha256sum "$repo/calc.cpp")

export ZMT_MUTANTS_DIR=$tmp/work ZMT_TEST_PG=${ZMT_TEST_PG:-unused}
fail() { echo "FAILED: $*"; echo "--- output:"; cat "$tmp/out"; exit 1; }

status=0
"$root/scripts/mutants" --repo "$repo" > "$tmp/out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "exit status $status, expected 1"
grep -q '^caught add-subtracts (Calc.Adds)' "$tmp/out" || fail "add-subtracts not caught by Calc.Adds"
grep -q '^survived spaced' "$tmp/out" || fail "spaced not reported as survived"
grep -q '^not-applied gone: its text occurs 0 times in calc.cpp' "$tmp/out" || fail "gone not reported"
grep -q '^mutants: 1 of 3 caught' "$tmp/out" || fail "summary"
cmp -s "$repo/calc.cpp" "$ZMT_MUTANTS_DIR/src/calc.cpp" || fail "planted file not restored in the copy"
[ "$(sha256sum "$repo/calc.cpp")" = "$before" ] || fail "the checkout was written"

# Chosen by name, a caught fault alone passes; and the copy was rebuilt from the restored file.
"$root/scripts/mutants" --repo "$repo" add-subtracts > "$tmp/out" 2>&1 || fail "a caught fault alone fails"
grep -q '^mutants: 1 of 1 caught' "$tmp/out" || fail "summary of one"
"$tmp/work/build/mini_test" > "$tmp/out" 2>&1 || fail "the kept build still holds a planted fault"

status=0
"$root/scripts/mutants" --repo "$repo" nosuch > "$tmp/out" 2>&1 || status=$?
[ "$status" = 2 ] || fail "an unknown name gave $status"
echo "1 passed, 0 failed"
