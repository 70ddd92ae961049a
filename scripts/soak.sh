#!/usr/bin/env bash
# Usage: scripts/soak.sh [burn_model_soak options]
# The soak at full length in the release build: 10,000 start and stop cycles through the
# burn model, of 1 to the largest menu entry for this machine, with random pauses. Prints
# its figures and fails when a promise broke. CI runs a short form of it in every build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" release >/dev/null
"$top/build/release/tests/burn_model_soak" "$@"
