#!/usr/bin/env bash
# The layer check on a small project that uses the engine's library names: it
# passes the sound project and fails on each planted fault, naming it.
#   scripts/tests/check_layers_test.sh
set -euo pipefail
check="$(cd "$(dirname "$0")/.." && pwd)/check_layers.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
project="$scratch/project"

# put <file> <text>: writes one file of the project.
put() {
  mkdir -p "$(dirname "$project/$1")"
  printf '%s\n' "$2" >"$project/$1"
}

# util <- script <- command, script <- sim (game/ and scenario/) <- app <- its test.
put CMakeLists.txt 'cmake_minimum_required(VERSION 3.25)
project(layers LANGUAGES CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
include_directories(${PROJECT_SOURCE_DIR})
add_library(util STATIC util/text.cpp)
add_library(script STATIC script/state.cpp)
target_link_libraries(script PUBLIC util)
add_library(command STATIC command/input_event.cpp)
target_link_libraries(command PUBLIC script)
add_library(sim STATIC game/unit.cpp scenario/scenario.cpp)
target_link_libraries(sim PUBLIC script)
add_library(app STATIC app/frame.cpp)
target_link_libraries(app PUBLIC sim)
add_executable(app_frame_test app/tests/frame_test.cpp)
target_link_libraries(app_frame_test PRIVATE app)'
put util/text.h '#pragma once
int TextLength(const char* text);'
put util/text.cpp '#include "util/text.h"
int TextLength(const char* text) { int n = 0; while (text[n]) ++n; return n; }'
put script/state.h '#pragma once
#include "util/text.h"
int StateTop();'
put script/state.cpp '#include "script/state.h"
int StateTop() { return TextLength("top"); }'
put command/input_event.h '#pragma once
#include "script/state.h"
int EventKind();'
put command/input_event.cpp '#include "command/input_event.h"
int EventKind() { return StateTop() + 1; }'
put game/unit.h '#pragma once
#include "script/state.h"
int UnitCount();'
put game/unit.cpp '#include "game/unit.h"
#include "scenario/scenario.h"
int UnitCount() { return StateTop(); }'
put scenario/scenario.h '#pragma once
#include "game/unit.h"
int ScenarioStep();'
put scenario/scenario.cpp '#include "scenario/scenario.h"
int ScenarioStep() { return UnitCount(); }'
put app/frame.h '#pragma once
int Frame();'
put app/frame.cpp '#include "app/frame.h"
#include "scenario/scenario.h"
int Frame() { return ScenarioStep(); }'
put app/tests/fixture.h '#pragma once
#include "app/frame.h"
#include "game/unit.h"'
put app/tests/frame_test.cpp '#include "app/tests/fixture.h"
int main() { return Frame() == UnitCount() ? 0 : 1; }'

generator=()
if command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
cmake -S "$project" -B "$project/build" "${generator[@]}" >/dev/null
cp -r "$project" "$scratch/sound"

passed=0
failed=0
# expect <case> <pass|fail> <text the report must hold>...: runs the check on
# the project as it stands, then puts the sound project's files back.
expect() {
  local name="$1" outcome="$2" status=0 report text missing=""
  shift 2
  "$check" --source "$project" --build "$project/build" >"$scratch/report.txt" 2>&1 || status=$?
  report="$(cat "$scratch/report.txt")"
  for text in "$@"; do
    [[ "$report" == *"$text"* ]] || missing="$missing
  $text"
  done
  if { [ "$outcome" = pass ] && [ "$status" -ne 0 ]; } || { [ "$outcome" = fail ] && [ "$status" -ne 1 ]; }; then
    echo "FAILED $name: the check should $outcome, it exited with $status"
    echo "$report"
    failed=$((failed + 1))
  elif [ -n "$missing" ]; then
    echo "FAILED $name: the report does not say:$missing"
    echo "$report"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
  (cd "$scratch/sound" && find . -path ./build -prune -o -type f -print) | while read -r file; do
    cmp -s "$scratch/sound/$file" "$project/$file" || cp "$scratch/sound/$file" "$project/$file"
  done
  rm -rf "$project/extras"
}
# add <file> <line>: appends a line to a file of the project.
add() { printf '%s\n' "$2" >>"$project/$1"; }

expect "the sound project" pass "the layers hold (5 libraries"

add script/state.h '#include "app/frame.h"'
expect "a library includes from above" fail \
  'script/state.h:4: script (rank 1) includes "app/frame.h" of app, which ranks above it (rank 7)'

add game/unit.cpp '#include "command/input_event.h"'
expect "a library includes below what it links" fail \
  'game/unit.cpp:4: sim includes "command/input_event.h" of command, which it does not link'

add game/unit.cpp 'int EventKind(); int UnitEvent() { return EventKind(); }'
expect "a library calls below what it links" fail "sim uses 1 symbol of command, which it does not link"

add util/text.cpp 'int Frame(); int TextFrame() { return Frame(); }'
expect "a library calls one above it" fail "util uses 1 symbol of app, which it does not link:
      Frame()"

add CMakeLists.txt 'target_link_libraries(util PUBLIC app)'
expect "a library links one above it, in a cycle" fail "util (rank 0) links app, which ranks above it (rank 7)" \
  "the libraries link one another in a cycle"

put extras/extra.cpp 'int Extra() { return 1; }'
add CMakeLists.txt 'add_library(extras STATIC extras/extra.cpp)'
expect "a library without a rank" fail "library extras has no rank in the layer table"

add app/frame.cpp '#include "app/tests/fixture.h"'
expect "a library includes a test fixture" fail \
  'app/frame.cpp:4: app includes "app/tests/fixture.h", a fixture of the programs in app/tests'

add app/tests/frame_test.cpp '#include "command/input_event.h"'
expect "a test includes what its program does not link" fail \
  'app/tests/frame_test.cpp:3: app_frame_test includes "command/input_event.h" of command, which it does not link'

add app/tests/frame_test.cpp '#include "command/input_event.h"'
add CMakeLists.txt 'target_link_libraries(app_frame_test PRIVATE command)'
expect "a test includes the layers its program links" pass "the layers hold"

add app/tests/fixture.h '#include "command/input_event.h"'
expect "a fixture includes what no program of its folder links" fail \
  'app/tests/fixture.h:4: the programs of app/tests include "command/input_event.h" of command, which none of them links'

add app/frame.cpp '// L->g->strings'
expect "code outside the script language reaches into a state" fail \
  "reaches into a state's universe (L->g->):
app/frame.cpp:4:// L->g->strings"

echo "check_layers_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
