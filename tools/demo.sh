#!/bin/bash
set -e
echo "demo: not yet"
