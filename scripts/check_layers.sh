#!/usr/bin/env bash
# Fails when the layers of the engine lean the wrong way. It reads the graph the
# build really has: the targets and their links as CMake configures them, the
# sources and objects of every target from the compile database, the includes
# of every file and the symbols of every library's objects.
#
#  - Every library has a rank (the table below, as the README's "Layout" tells
#    it). A library links only libraries of its own rank or below, and no
#    libraries link one another in a cycle.
#  - A library's files include headers of the library itself and of the
#    libraries it links, none of a rank above its own. A program's files (tests,
#    benchmarks, fuzz drivers, tools) include headers of what the program links
#    and the fixture headers of test folders; a library includes no fixture.
#  - A symbol that a library's objects leave undefined and another library of
#    the project defines comes from a library it links.
#  - Code outside script/ reaches neither the script state's private fields
#    (script/vm_access.h, LuaVM::) nor a state's universe (L->g->).
#
#   scripts/check_layers.sh [--source DIR] [--build DIR] [--includes-only]
#
# checks the project and its configured build/ by default; it brings the build's
# libraries up to date first (BRX_JOBS jobs, default all processors). Files that
# no target of the build compiles and that belong to no library (the benchmarks
# and fuzz drivers of a build without them) are counted, not checked. With
# --includes-only it neither builds nor reads symbols: for a build that only
# adds programs to libraries another build has checked.
set -euo pipefail

# The ranks, lowest first: a library may include and link only libraries of its
# own rank or below, and only those it links.
ranks='
0 util platform testsupport
1 pathfinding render tools audio script online_protocol
2 command scene
3 sim scenario_tools testsupport_sim
4 app_records
5 bindings view ui ui_gui online online_server
6 script_engine
7 app testsupport_engine
'

src="$(cd "$(dirname "$0")/.." && pwd)"
build=""
symbols=1
while [ $# -gt 0 ]; do
  case "$1" in
    --source) src="$(cd "$2" && pwd)"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --includes-only) symbols=0; shift ;;
    *) echo "usage: check_layers.sh [--source DIR] [--build DIR] [--includes-only]" >&2; exit 2 ;;
  esac
done
build="${build:-$src/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "check_layers: $build is not a configured build (scripts/build.sh makes one)" >&2
  exit 2
fi
build="$(cd "$build" && pwd)"
jobs="${BRX_JOBS:-$(nproc)}"
work="$build/layer-check"
rm -rf "$work"
mkdir -p "$work"
status=0

# The targets and their links; one graph, not one per target.
cat >"$build/CMakeGraphVizOptions.cmake" <<'EOF'
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
EOF
cmake -S "$src" -B "$build" --graphviz="$work/targets.dot" >/dev/null
awk '
  /^[[:space:]]*"node[0-9]+" \[ label = / {
    id = $1; gsub(/"/, "", id)
    name = $0; sub(/^[^=]*= "/, "", name); sub(/".*/, "", name)
    shape = $0; sub(/.*shape = /, "", shape); sub(/[^a-z].*/, "", shape)
    label[id] = name
    print "node", name, shape
  }
  / -> / {
    from = $1; to = $3; gsub(/"/, "", from); gsub(/"/, "", to)
    edges[++n] = from " " to
  }
  END {
    for (i = 1; i <= n; ++i) {
      split(edges[i], e, " ")
      if ((e[1] in label) && (e[2] in label)) print "edge", label[e[1]], label[e[2]]
    }
  }
' "$work/targets.dot" >"$work/graph.txt"

# Every compiled source of the project: "src <file> <target> <object>", the
# file relative to the source folder.
awk -v src="$src/" '
  /"directory":/ { directory = $0; sub(/^[^:]*: *"/, "", directory); sub(/".*$/, "", directory) }
  /"command":/ {
    target = ""; object = ""
    if (match($0, /CMakeFiles\/[^\/ ]+\.dir\//)) target = substr($0, RSTART + 11, RLENGTH - 16)
    if (match($0, / -o [^ ]+/)) object = substr($0, RSTART + 4, RLENGTH - 4)
    if (object !~ /^\//) object = directory "/" object
  }
  /"file":/ {
    file = $0; sub(/^[^:]*: *"/, "", file); sub(/".*$/, "", file)
    if (target != "" && index(file, src) == 1) print "src", substr(file, length(src) + 1), target, object
  }
' "$build/compile_commands.json" >"$work/sources.txt"

# The libraries of the project (static libraries with sources), up to date.
libraries=$(awk '
  $1 == "node" && $3 == "octagon" { lib[$2] = 1 }
  $1 == "src" && ($3 in lib) && !seen[$3]++ { print $3 }
' "$work/graph.txt" "$work/sources.txt")
if [ "$symbols" -eq 1 ] && ! cmake --build "$build" --parallel "$jobs" --target $libraries >"$work/build.txt" 2>&1; then
  cat "$work/build.txt"
  echo "check_layers: the libraries do not build" >&2
  exit 1
fi

# Every source file and its includes: "file <path>", "inc <path> <line> <name>".
(cd "$src" && find . \( -path ./.git -o -path './build*' -o -path "./${build#"$src"/}" \) -prune -o \
   -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.inl' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' \) \
   -print | sed 's#^\./##' | LC_ALL=C sort) >"$work/files.txt"
sed 's/^/file /' "$work/files.txt" >"$work/file_records.txt"
(cd "$src" && tr '\n' '\0' <"$work/files.txt" |
   xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' || true) |
  awk '{
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2); line = rest; sub(/:.*/, "", line)
    name = rest; sub(/^[^"<]*["<]/, "", name); sub(/[">].*/, "", name)
    print "inc", file, line, name
  }' >"$work/includes.txt"

# The symbols of every library's objects: "sym <library> <type> <name>".
: >"$work/symbols.txt"
for lib in $libraries; do
  [ "$symbols" -eq 1 ] || break
  if ! awk -v lib="$lib" '$1 == "src" && $3 == lib { print $4 }' "$work/sources.txt" |
         xargs nm -P -g >"$work/nm.txt" 2>"$work/nm_errors.txt"; then
    cat "$work/nm_errors.txt" >&2
    echo "check_layers: the objects of $lib cannot be read" >&2
    exit 1
  fi
  awk -v lib="$lib" 'NF >= 2 && length($2) == 1 { print "sym", lib, $2, $1 }' "$work/nm.txt" >>"$work/symbols.txt"
done

echo "$ranks" | awk 'NF > 1 { for (i = 2; i <= NF; ++i) print "rank", $i, $1 }' >"$work/ranks.txt"

awk '
  function dir_of(path) { return (path ~ /\//) ? substr(path, 1, match(path, /\/[^\/]*$/) - 1) : "." }
  # "a/b/../c.h" -> "a/c.h"
  function normal(path,    parts, n, i, out, k) {
    n = split(path, parts, "/"); k = 0
    for (i = 1; i <= n; ++i) {
      if (parts[i] == "." || parts[i] == "") continue
      if (parts[i] == ".." && k > 0) { --k; continue }
      out[++k] = parts[i]
    }
    path = ""
    for (i = 1; i <= k; ++i) path = path (i > 1 ? "/" : "") out[i]
    return path
  }
  function is_library(t) { return (t in library) }
  function links(t, m) { return ((t SUBSEP m) in closure) }
  function fail(message) { print message; ++failures }
  # Checks one include of a file compiled for (or owned by) target t.
  function check(t, file, line, name, target_name, owner, dir) {
    owner = ""
    dir = dir_of(name)
    if (dir in library_of) owner = library_of[dir]
    # The library itself, or a program that compiles the sources of that folder itself.
    if (owner == t || ((t SUBSEP dir) in compiles)) return
    if (owner == "") {
      if (is_library(t)) fail(file ":" line ": " target_name " includes \"" name "\", " \
                              ((dir in programs_of) ? "a fixture of the programs in " dir : "a header of no library"))
      return
    }
    if (is_library(t) && rank[owner] > rank[t]) {
      fail(file ":" line ": " target_name " (rank " rank[t] ") includes \"" name "\" of " owner ", which ranks above it (rank " rank[owner] ")")
      return
    }
    if (!links(t, owner))
      fail(file ":" line ": " target_name " includes \"" name "\" of " owner ", which it does not link")
  }

  $1 == "rank" { rank[$2] = $3 }
  $1 == "node" { shape[$2] = $3 }
  $1 == "edge" { edge_to[$2, ++edge_count[$2]] = $3; edge_list[++edges] = $2 " " $3 }
  $1 == "src" {
    project[$3] = 1
    targets_of[$2] = targets_of[$2] " " $3
    compiles[$3, dir_of($2)] = 1
    if (shape[$3] == "octagon") {
      library[$3] = 1
      d = dir_of($2)
      if ((d in library_of) && library_of[d] != $3 && !((d SUBSEP $3) in told)) {
        fail("folder " d " holds sources of two libraries, " library_of[d] " and " $3)
        told[d, $3] = 1
      }
      library_of[d] = $3
    } else if (shape[$3] == "egg") {
      d = dir_of($2)
      if (!((d SUBSEP $3) in program_in)) { program_in[d, $3] = 1; programs_of[d] = programs_of[d] " " $3 }
    }
  }
  $1 == "file" { files[++file_count] = $2; is_file[$2] = 1 }
  $1 == "inc" { inc_name[++inc_count] = $4; inc_file[inc_count] = $2; inc_line[inc_count] = $3 }
  $1 == "sym" {
    if ($3 == "U") undefined[$2, $4] = 1
    else {
      defined[$2, $4] = 1
      if ($3 ~ /^[TDBRCi]$/ && !($4 in strong)) strong[$4] = $2
    }
  }

  END {
    for (t in library)
      if (!(t in rank)) fail("library " t " has no rank in the layer table (scripts/check_layers.sh)")

    # What every project target links, directly or through others.
    for (t in project) {
      n = 0; split("", seen)
      stack[++n] = t
      while (n > 0) {
        u = stack[n--]
        for (i = 1; i <= edge_count[u]; ++i) {
          v = edge_to[u, i]
          if (v in seen) continue
          seen[v] = 1; closure[t, v] = 1; stack[++n] = v
        }
      }
    }
    for (i = 1; i <= edges; ++i) {
      split(edge_list[i], e, " ")
      if (is_library(e[1]) && is_library(e[2]) && (e[1] in rank) && (e[2] in rank) && rank[e[2]] > rank[e[1]])
        fail(e[1] " (rank " rank[e[1]] ") links " e[2] ", which ranks above it (rank " rank[e[2]] ")")
    }

    # Each include, resolved from the source folder, else from the including file.
    for (i = 1; i <= inc_count; ++i) {
      file = inc_file[i]; name = inc_name[i]
      if (!(name in is_file)) {
        name = normal(dir_of(file) "/" name)
        if (!(name in is_file)) continue
      }
      d = dir_of(file)
      if (file in targets_of) {
        k = split(targets_of[file], ts, " ")
        for (j = 1; j <= k; ++j) check(ts[j], file, inc_line[i], name, ts[j])
      } else if (d in library_of) {
        check(library_of[d], file, inc_line[i], name, library_of[d])
      } else if (d in programs_of) {
        # A fixture header of a test folder: what any program of its folder links.
        k = split(programs_of[d], ts, " "); ok = 0
        owner = ((dir_of(name) in library_of) ? library_of[dir_of(name)] : "")
        for (j = 1; j <= k && !ok; ++j) ok = (owner == "" || owner == ts[j] || links(ts[j], owner))
        if (!ok) fail(file ":" inc_line[i] ": the programs of " d " include \"" name "\" of " owner ", which none of them links")
      }
    }
    for (f = 1; f <= file_count; ++f) {
      file = files[f]; d = dir_of(file)
      if ((file in targets_of) || (d in library_of) || (d in programs_of)) ++checked_files
      else ++unchecked_files
    }

    # Symbols left undefined that another library defines.
    for (key in undefined) {
      split(key, parts, SUBSEP); t = parts[1]; s = parts[2]
      if ((t SUBSEP s) in defined) continue
      if (!(s in strong)) continue
      m = strong[s]
      if (m == t || links(t, m)) continue
      pair = t " " m
      if (!(pair in use_count)) pairs[++pair_count] = pair
      if (++use_count[pair] <= 3) sample[pair] = sample[pair] "\n    " s
    }
    for (i = 1; i <= pair_count; ++i) {
      split(pairs[i], e, " ")
      n = use_count[pairs[i]]
      fail(e[1] " uses " n " symbol" (n == 1 ? "" : "s") " of " e[2] ", which it does not link:" sample[pairs[i]] (n > 3 ? "\n    ..." : ""))
    }

    libraries = 0
    for (t in library) ++libraries
    print "summary: " libraries " libraries, " checked_files " files checked, " unchecked_files + 0 " files compiled by no target of this build" \
      (symbols ? "" : ", symbols not read")
    exit failures > 0
  }
' symbols="$symbols" "$work/ranks.txt" "$work/graph.txt" "$work/sources.txt" "$work/file_records.txt" "$work/includes.txt" \
  "$work/symbols.txt" | c++filt >"$work/report.txt" || status=1
if [ "$status" -ne 0 ]; then
  echo "check_layers: the libraries include or call what they do not link, or lean the wrong way:"
  grep -v '^summary: ' "$work/report.txt" | sed 's/^/  /'
fi
summary=$(sed -n 's/^summary: //p' "$work/report.txt")

# Project targets only: a cycle among them is a cycle of the layers.
awk '$1 == "src" { project[$3] = 1 } $1 == "edge" && ($2 in project) && ($3 in project) { print $2, $3 }' \
  "$work/sources.txt" "$work/graph.txt" >"$work/edges.txt"
if ! tsort "$work/edges.txt" >/dev/null 2>"$work/tsort.txt"; then
  echo "check_layers: the libraries link one another in a cycle:"
  cat "$work/tsort.txt"
  status=1
fi

code_files() {
  (cd "$src" && grep -rnE "$1" --include='*.h' --include='*.cpp' . --exclude-dir=script \
     --exclude-dir='build*' --exclude-dir=.git | sed 's#^\./##')
}
if hits=$(code_files 'vm_access\.h|LuaVM::'); then
  echo "check_layers: code outside the script language reaches the script state's fields:"
  echo "$hits"
  status=1
fi
if hits=$(code_files '[A-Za-z_][A-Za-z_0-9]*->g->'); then
  echo "check_layers: code outside the script language reaches into a state's universe (L->g->):"
  echo "$hits"
  status=1
fi

if [ "$status" -eq 0 ]; then
  echo "check_layers: the layers hold ($summary)"
fi
exit "$status"
