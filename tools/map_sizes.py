#!/usr/bin/env python3
"""Where the bytes of a linked program come from, read from the linker's map
file (-Wl,-Map=FILE): the bytes each object file and each C library member
puts into the sections that are loaded from the file (.text, .rodata, .data
and the like; .bss takes no room in the file and is shown apart).

    map_sizes.py build/wexorsfx-static.map [--top N]
"""
import argparse
import os
import re
import sys
from collections import defaultdict

# Output sections whose bytes stand in the file. .bss and .tbss only reserve
# memory; debug sections are removed by strip.
LOADED = ('.init', '.fini', '.text', '.rodata', '.data', '.data.rel.ro', '.init_array',
          '.fini_array', '.eh_frame', '.eh_frame_hdr', '.gcc_except_table', '.got', '.got.plt',
          '.tdata', '.plt', '.rela.dyn', '.rela.plt')
RESERVED = ('.bss', '.tbss')

INPUT = re.compile(r'^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$')
OUTPUT = re.compile(r'^(\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)')
OUTPUT_NAME_ONLY = re.compile(r'^(\.\S+)\s*$')


def origin(path):
    """A short name for where an input section came from."""
    m = re.search(r'([^/]+\.a)\(([^)]+)\)$', path)
    if m:
        return m.group(1), m.group(2)
    m = re.search(r'/src/(.+?)\.(?:cpp|c)\.o$', path)
    if m:
        return 'project', m.group(1)
    return 'other', os.path.basename(path)


def parse(lines):
    sizes = defaultdict(int)      # (group, member, output section) -> bytes
    started = False
    section = None
    pending_name = False
    for line in lines:
        line = line.rstrip('\n')
        if not started:
            started = line.startswith('Linker script and memory map')
            continue
        m = OUTPUT.match(line)
        if m:
            section = m.group(1)
            continue
        if OUTPUT_NAME_ONLY.match(line):
            section = line.strip()
            continue
        m = INPUT.match(line)
        if m and section:
            size = int(m.group(3), 16)
            where = m.group(4).strip()
            if size and not where.startswith('*') and '=' not in where:
                group, member = origin(where)
                sizes[(group, member, section)] += size
    return sizes


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('map')
    ap.add_argument('--top', type=int, default=15, help='largest members to list')
    args = ap.parse_args()
    with open(args.map, encoding='utf-8', errors='replace') as f:
        sizes = parse(f)
    if not sizes:
        sys.exit('map_sizes: no memory map found in ' + args.map)

    by_group = defaultdict(int)
    by_member = defaultdict(int)
    by_section = defaultdict(int)
    reserved = defaultdict(int)
    for (group, member, section), n in sizes.items():
        if section in RESERVED:
            reserved[(group, member)] += n
            continue
        if section not in LOADED:
            continue
        by_group[group] += n
        by_member[(group, member)] += n
        by_section[section] += n

    total = sum(by_group.values())
    print('bytes in the file, by origin (total %d):' % total)
    for group, n in sorted(by_group.items(), key=lambda kv: -kv[1]):
        print('  %-16s %7d  %5.1f%%' % (group, n, 100.0 * n / total))
    print('by section:')
    for section, n in sorted(by_section.items(), key=lambda kv: -kv[1]):
        print('  %-16s %7d' % (section, n))
    print('largest members:')
    for (group, member), n in sorted(by_member.items(), key=lambda kv: -kv[1])[:args.top]:
        print('  %7d  %s: %s' % (n, group, member))
    print('memory reserved at run time (.bss), largest:')
    for (group, member), n in sorted(reserved.items(), key=lambda kv: -kv[1])[:5]:
        print('  %7d  %s: %s' % (n, group, member))


if __name__ == '__main__':
    main()
