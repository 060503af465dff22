#!/usr/bin/env bash
# Fails when the layers of the engine lean the wrong way:
#  - a file of the script language (script/ outside script/engine/) includes a
#    header of the engine or of the game above it;
#  - the command library (command/, its tests aside) includes a header of
#    anything but the utility library, the script language and itself;
#  - a file outside script/ reaches the script state's private stack, call
#    records or globals (the compiler keeps the fields private; this keeps the
#    virtual machine's own way in, script/vm_access.h, inside script/), or
#    reaches into a state's universe (L->g->): the language offers what engine
#    code needs of it on the state itself;
#  - the libraries of the build link one another in a cycle.
# Needs a configured build/ (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
status=0

above='app|game|scenario|scene|bindings|render|view|ui|audio|online'
if hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($above)/" script \
            --include='*.h' --include='*.cpp' --exclude-dir=engine); then
  echo "check_layers: the script language includes a header from above it:"
  echo "$hits"
  status=1
fi

not_command='platform|pathfinding|render|audio|game|scenario|app|bindings|view|ui|online|tools|testsupport'
if hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($not_command)/" command \
            --include='*.h' --include='*.cpp' --exclude-dir=tests); then
  echo "check_layers: the command library includes a header from above it:"
  echo "$hits"
  status=1
fi

if hits=$(grep -rnE 'vm_access\.h|LuaVM::' --include='*.h' --include='*.cpp' . \
            --exclude-dir=script --exclude-dir=build --exclude-dir='build-*' --exclude-dir=.git); then
  echo "check_layers: code outside the script language reaches the script state's fields:"
  echo "$hits"
  status=1
fi

if hits=$(grep -rnE '[A-Za-z_][A-Za-z_0-9]*->g->' --include='*.h' --include='*.cpp' . \
            --exclude-dir=script --exclude-dir=build --exclude-dir='build-*' --exclude-dir=.git); then
  echo "check_layers: code outside the script language reaches into a state's universe (L->g->):"
  echo "$hits"
  status=1
fi

graph_dir=build/target-graph
rm -rf "$graph_dir"
mkdir -p "$graph_dir"
cmake -S . -B build --graphviz="$graph_dir/targets.dot" >/dev/null
# Node ids to names, then every edge "from to" between the project's own targets.
awk '
  /^[[:space:]]*"node[0-9]+" \[ label = / {
    id = $1; gsub(/"/, "", id)
    name = $0; sub(/^[^=]*= "/, "", name); sub(/".*/, "", name)
    label[id] = name
  }
  / -> / {
    from = $1; to = $3; gsub(/"/, "", from); gsub(/"/, "", to)
    if ((from in label) && (to in label)) edges[++n] = from " " to
  }
  END { for (i = 1; i <= n; ++i) { split(edges[i], e, " "); print label[e[1]], label[e[2]] } }
' "$graph_dir/targets.dot" > "$graph_dir/edges.txt"
if ! tsort "$graph_dir/edges.txt" >/dev/null 2>"$graph_dir/tsort.txt"; then
  echo "check_layers: the libraries link one another in a cycle:"
  cat "$graph_dir/tsort.txt"
  status=1
fi

if [ "$status" -eq 0 ]; then
  echo "check_layers: the layers hold"
fi
exit "$status"
