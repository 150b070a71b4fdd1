#!/usr/bin/env bash
# Sets up a Debian 12 machine for Zentrope: system packages, then Node.js 22 and npm packages.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$here/setup-system.sh"
bash "$here/setup-node.sh"
