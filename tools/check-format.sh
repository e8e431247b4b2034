#!/usr/bin/env bash
# Lists the product sources (everything but tests/) that the tree's .clang-format would change,
# and fails when there is one. `tools/check-format.sh --fix` formats them in place.
set -euo pipefail
cd "$(dirname "$0")/.."

cf=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$cf" ]; then
  echo "check-format: clang-format is not installed (tools/install-deps.sh installs it)" >&2
  exit 1
fi

bad=()
while IFS= read -r f; do
  if [ "${1:-}" = "--fix" ]; then
    "$cf" -i "$f"
  elif "$cf" --dry-run "$f" 2>&1 | grep -q 'warning:'; then
    bad+=("$f")
  fi
done < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/')

if [ ${#bad[@]} -ne 0 ]; then
  echo "check-format: ${#bad[@]} file(s) not in the tree's layout (tools/check-format.sh --fix, or git clang-format):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
