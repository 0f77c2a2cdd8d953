#!/bin/sh
# The demo's setup script. Packed as an installer (tools/demo.sh passes
# --run /bin/sh --run-arg ./setup.sh to wexorpack), the demo file runs it
# from the private folder it unpacked itself into, and removes that folder
# once the script has ended; the script's exit status is the file's.
echo "setup: running in $(pwd)"
echo "setup: started from $WEXORSFX_CALLER_DIR by $WEXORSFX_PATH"
echo "setup: arguments: $*"
if [ ! -f README.txt ] || [ ! -f docs/read-only.txt ]; then
    echo "setup: the unpacked files are not all here" >&2
    exit 1
fi
echo "setup: $(find . -type f | wc -l) files unpacked; nothing to install, done"
