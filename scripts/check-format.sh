#!/bin/sh
# Fails, naming the files, when a C or C++ file of the repository is not
# formatted as .clang-format says.
set -eu
cd "$(dirname "$0")/.."
bad=""
for f in $(git ls-files '*.c' '*.cpp' '*.h'); do
    clang-format --dry-run --Werror "$f" 2>/dev/null || bad="$bad $f"
done
if [ -n "$bad" ]; then
    echo "not formatted (clang-format -i FILE):$bad"
    exit 1
fi
echo "formatting checked"
