#!/bin/sh
# The editor of the edit cases: one fixed change to the listing it is given.
exec sed -i -e "${GOLDEN_SED:-s/^かなり\t可成り/かなり\t可也/}" "$1"
