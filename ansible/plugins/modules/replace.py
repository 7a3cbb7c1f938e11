#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) the Swaptex developers
# MIT License (see the collection's galaxy.yml)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: replace
short_description: Replace a string in files in place, byte for byte, with swaptex
version_added: "4.2.0"
description:
  - Replaces every occurrence of I(find) with I(replace) in each file named by I(path), in place
    and byte for byte, so that no file changes its length. Letters match in any case unless
    I(case_sensitive) is set.
  - Runs C(swaptex --json). Before a file changes, swaptex makes a fresh backup (C(NAME.bak)) and a
    log of the position of every occurrence (C(NAME.log)), beside the file or under I(backup_dir).
    A change that is cut short leaves a record beside the file, and later runs refuse the file until
    its backup is put back (C(swaptex --restore FILE)).
  - A file without an occurrence, or whose occurrences all hold I(replace) already, is not written
    at all, so running the task again reports no change.
  - In check mode swaptex runs with C(--dry-run) and writes nothing.
  - In diff mode the task shows each changed line of a text file before and after; for a binary
    file (one with a zero byte in its first 8 KiB), a hex window around each occurrence. At most 20
    lines or windows a file, and 50 files, are shown.
options:
  path:
    description:
      - The files to change. With I(recursive), a directory stands for the regular files under it.
      - Each file must exist and be writable; a missing one fails the task.
    type: list
    elements: path
    required: true
    aliases: [dest]
  find:
    description:
      - The text to look for, in the encoding that I(encoding) chooses.
    type: str
    required: true
  replace:
    description:
      - The text to put in place of each occurrence. It may not be longer than I(find); a shorter
        one is refused unless I(pad) says how to make up the difference.
    type: str
    required: true
  encoding:
    description:
      - How I(find) and I(replace) become bytes (C(--encoding)). C(cp437), C(utf-8), or any
        single-byte character set that iconv knows (C(latin1), C(cp1252), C(koi8-r), ...).
      - By default the locale's own set is used, and in the C locale the texts are taken as the
        bytes given.
    type: str
  case_sensitive:
    description:
      - Compare byte for byte instead of ignoring the case of letters (C(--case-sensitive)).
    type: bool
    default: false
  escapes:
    description:
      - I(find) and I(replace) may hold C(\xNN) and C(\\) for any byte (C(--escapes)).
    type: bool
    default: false
  pad:
    description:
      - How a shorter I(replace) makes up its length (C(--pad)).
      - C(space) and C(zero) append blanks or zero bytes.
      - C(cstring), for the strings of a program, moves the rest of each zero-terminated string up
        and fills its end with zero bytes.
      - C(slash), for paths, puts slashes before I(replace) (C(///opt/new)); I(find) and I(replace)
        must then both begin with C(/).
      - C(cstring) and C(slash) always match case-sensitively.
    type: str
    choices: [space, zero, cstring, slash]
  backup_dir:
    description:
      - Keep the backups and logs under this existing directory instead of beside the files, each at
        its file's real path, named after the file's whole name (C(--backup-dir)).
    type: path
  recursive:
    description:
      - A directory in I(path) stands for the regular files under it, links inside not followed;
        backups and logs are left out (C(--recursive)).
    type: bool
    default: false
  exclude:
    description:
      - With I(recursive), leave out the files and directories whose name matches any of these shell
        patterns (C(--exclude)).
    type: list
    elements: str
    default: []
  expect:
    description:
      - How many occurrences the run must find in all, C(N) or a range C(N-M) (C(--expect)); swaptex
        fails the task otherwise.
    type: str
  executable:
    description:
      - The swaptex program to run, a path or a name looked up on C(PATH).
    type: str
    default: swaptex
attributes:
  check_mode:
    support: full
    description: Runs swaptex with C(--dry-run), which writes nothing.
  diff_mode:
    support: full
    description: Shows the changed lines, or hex windows of a binary file, bounded in number.
  platform:
    platforms: posix
requirements:
  - swaptex 4.2.0 or later, which has C(--json), on the managed host
  - Python 3 on the managed host
notes:
  - The change is made by swaptex itself, which locks each file for its run and keeps the original
    in the backup until the file is whole again, so an interrupted run loses nothing.
  - Files whose names are not UTF-8 are read by their bytes for the diff, whose headers show such
    a byte as C(\xNN); in the returned names Ansible shows it as C(?).
  - C(man swaptex) on the host tells more of each option.
author:
  - The Swaptex developers
"""

EXAMPLES = r"""
- name: Change every "hello", in any case, to "HOWDY"
  swaptex.swaptex.replace:
    path: /srv/app/notes.txt
    find: hello
    replace: HOWDY

- name: Relocate a program's install prefix, keeping each string's length
  swaptex.swaptex.replace:
    path: /opt/new/bin/tool
    find: /opt/oldprefix
    replace: /opt/new
    pad: cstring
    expect: "1-20"

- name: Patch a version in a binary, padding with a zero byte
  swaptex.swaptex.replace:
    path: /srv/app/prog.bin
    find: 'v1.2\x00'
    replace: 'v1.3'
    escapes: true
    pad: zero

- name: Change every file under src but those under .git, backups kept apart
  swaptex.swaptex.replace:
    path: src
    recursive: true
    exclude: [.git]
    find: old_name
    replace: new_name
    case_sensitive: true
    backup_dir: /var/backups/swaptex
  register: renamed

- name: Tell which files changed
  ansible.builtin.debug:
    msg: "{{ renamed.files | selectattr('status', 'eq', 'changed') | map(attribute='path') | list }}"
"""

RETURN = r"""
files:
  description:
    - What swaptex said of each file, in the order of I(path) (the files under a directory in the
      order of the walk).
    - C(status) is C(changed), C(no-match), C(no-change) (every occurrence holds I(replace)
      already), C(would-change) (in check mode), C(refused) or C(failed).
  returned: when swaptex ran and printed its report
  type: list
  elements: dict
  sample:
    - file: notes.txt
      path: /srv/app/notes.txt
      status: changed
      occurrences: 3
      changed: 3
      backup: /srv/app/notes.bak
      log: /srv/app/notes.log
      error: null
  contains:
    file:
      description: The name as given.
      type: str
    path:
      description: The file's absolute path on the host, or null when it has none.
      type: str
    status:
      description: What became of the file.
      type: str
    occurrences:
      description: How many times I(find) was found.
      type: int
    changed:
      description: How many occurrences were (or, in check mode, would be) changed.
      type: int
    backup:
      description: The absolute path of the backup, or null.
      type: str
    log:
      description: The absolute path of the log, or null.
      type: str
    error:
      description: Null, or what failed (C(what)), its C(errno) (0 when none) and C(message).
      type: dict
summary:
  description: The counts of the run, and swaptex's exit status as C(exit).
  returned: when swaptex ran and printed its report
  type: dict
  sample:
    files: 2
    changed: 1
    no_match: 1
    no_change: 0
    would_change: 0
    restored: 0
    refused: 0
    failed: 0
    occurrences: 3
    exit: 0
rc:
  description: The exit status of swaptex; 0 when something changed, 1 when there was nothing to do, 2 on trouble.
  returned: when swaptex ran
  type: int
  sample: 0
stderr:
  description: What swaptex wrote on standard error.
  returned: when swaptex ran
  type: str
  sample: ""
cmd:
  description: The command that ran.
  returned: when swaptex ran
  type: list
  elements: str
"""

import bisect
import codecs
import json
import locale
import os
import re

from ansible.module_utils.basic import AnsibleModule

STATUSES = ("changed", "no-match", "no-change", "would-change", "restored", "refused", "failed")

# A zero byte in this much of a file's start makes it binary, as grep and
# diff judge it.
BINARY_PROBE = 8192
# What a diff shows at most: lines or windows a file, files a task. Beyond
# that a note says how many more there are, so a huge change stays cheap.
MAX_REGIONS = 20
MAX_FILES = 50
# How far from an occurrence a line's ends are looked for; a longer line is
# shown cut there.
LINE_REACH = 200
# Bytes shown on either side of an occurrence in a binary file, in rows of
# this many.
HEX_CONTEXT = 16
HEX_ROW = 16
# A zero-terminated string is at most this long (the program's own bound).
CSTRING_LIMIT = 1 << 20
# Lines are counted this far into a file; past it a line is named by the
# position of its first byte, so a change near the end of a huge file does
# not read it all.
LINE_COUNT_LIMIT = 64 << 20


def charset_key(name):
    """A character set's name as names are compared: UTF-8, utf8, utf_8 are one."""
    return re.sub("[-_]", "", name).lower()


def python_codec(name):
    key = charset_key(name)
    if key in ("cp437", "ibm437"):
        return "cp437"
    try:
        return codecs.lookup(name).name
    except LookupError:
        return None


def text_bytes(text, escapes, encoding, locale_codeset):
    """The bytes swaptex makes of FIND or REPLACE, or None when they cannot
    be worked out here (swaptex itself decides, and may refuse them)."""
    locale_key = charset_key(locale_codeset)

    def convert(literal):
        # The argument goes out as UTF-8, as run_command encodes it.
        given = literal.encode("utf-8", "surrogateescape")
        if locale_key in ("ansix3.41968", "ascii", "usascii"):
            return given
        if encoding:
            target = python_codec(encoding)
        elif locale_key == "utf8":
            target = "utf-8"
        else:
            target = python_codec(locale_codeset) or "cp437"
        source = "utf-8" if locale_key == "utf8" else python_codec(locale_codeset)
        if target is None or source is None:
            return None
        if source == target == "utf-8":
            return given
        try:
            return given.decode(source).encode(target)
        except (UnicodeError, LookupError):
            return None

    if not escapes:
        return convert(text)
    out = b""
    literal = ""
    at = 0
    while at < len(text):
        if text[at] != "\\":
            literal += text[at]
            at += 1
            continue
        part = convert(literal)
        if part is None:
            return None
        out += part
        literal = ""
        if text[at + 1:at + 2] == "\\":
            out += b"\\"
            at += 2
        elif re.match("x[0-9a-fA-F]{2}", text[at + 1:at + 4]):
            out += bytes([int(text[at + 2:at + 4], 16)])
            at += 4
        else:
            return None
    part = convert(literal)
    return None if part is None else out + part


def replacement_of(params, locale_codeset):
    """(FIND's bytes, REPLACE's bytes as written at each occurrence), or None.
    With --pad cstring REPLACE stays short: the string moves up instead."""
    find = text_bytes(params["find"], params["escapes"], params["encoding"], locale_codeset)
    replace = text_bytes(params["replace"], params["escapes"], params["encoding"], locale_codeset)
    if not find or replace is None or len(replace) > len(find):
        return None
    missing = len(find) - len(replace)
    pad = params["pad"]
    if missing and pad == "space":
        replace += b" " * missing
    elif missing and pad == "zero":
        replace += b"\0" * missing
    elif missing and pad == "slash":
        replace = b"/" * missing + replace
    elif missing and pad != "cstring":
        return None
    return find, replace


def parse_report(stdout):
    """The per-file objects and the summary of `swaptex --json`; ValueError
    when the output is anything else."""
    lines = stdout.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    objects = []
    for raw in lines:
        try:
            objects.append(json.loads(raw.decode("utf-8")))
        except ValueError:
            raise ValueError("swaptex printed a line that is not JSON: %r" % raw[:200])
    if not objects or not isinstance(objects[-1], dict) or not isinstance(objects[-1].get("summary"), dict):
        raise ValueError("swaptex printed no summary object last")
    files = objects[:-1]
    for entry in files:
        if not isinstance(entry, dict) or entry.get("status") not in STATUSES or "file" not in entry:
            raise ValueError("swaptex printed an object that is not a file's: %r" % (entry,))
    return files, objects[-1]["summary"]


def failure_message(files, stderr, rc):
    """The first failing file's message, then what stderr says besides."""
    message = ""
    for entry in files:
        if entry["status"] in ("failed", "refused"):
            error = entry.get("error") or {}
            message = error.get("message") or "%s: %s" % (entry["file"], entry["status"])
            break
    # The line that only says the message again ("swaptex: MESSAGE") is left out.
    lines = [line for line in stderr.splitlines()
             if line.strip() and not (message and line.endswith(message))]
    parts = [message] if message else []
    parts += lines
    return "\n".join(parts) or "swaptex exited with status %d" % rc


class Regions:
    """The stretches of a file to show around its occurrences: whole lines
    of a text file, rows of 16 bytes of a binary one; neighbours merge."""

    def __init__(self, handle, binary, find_length):
        self.handle = handle
        self.binary = binary
        self.find_length = find_length
        self.size = os.fstat(handle.fileno()).st_size
        # Line feeds counted so far, up to this position.
        self.counted_to = 0
        self.line_feeds = 0

    def read(self, start, end):
        self.handle.seek(start)
        return self.handle.read(max(0, end - start))

    def around(self, offset):
        """The region of one occurrence: [start, end, cut at the start, cut at the end]."""
        end_of_match = offset + self.find_length
        if self.binary:
            start = max(0, offset - HEX_CONTEXT) // HEX_ROW * HEX_ROW
            end = min(self.size, -(-(end_of_match + HEX_CONTEXT) // HEX_ROW) * HEX_ROW)
            return [start, end, False, False]
        low = max(0, offset - LINE_REACH)
        feed = self.read(low, offset).rfind(b"\n")
        if feed >= 0 or low == 0:
            start, cut_start = low + feed + 1, False
        else:
            start, cut_start = low, True
        rest = self.read(end_of_match, end_of_match + LINE_REACH)
        feed = rest.find(b"\n")
        if feed >= 0:
            end, cut_end = end_of_match + feed, False
        else:
            end = end_of_match + len(rest)
            cut_end = end < self.size
        return [start, end, cut_start, cut_end]

    def regions(self, offsets):
        current = None
        for offset in offsets:
            if current and offset < current[1] and offset + self.find_length <= current[1]:
                continue
            extent = self.around(offset)
            if current and extent[0] < current[1]:
                if extent[1] > current[1]:
                    current[1], current[3] = extent[1], extent[3]
                continue
            if current:
                yield current
            current = extent
        if current:
            yield current

    def line_number(self, position):
        """The line (from 1) that holds position, or None past the limit;
        regions come in order."""
        if position > LINE_COUNT_LIMIT:
            return None
        while self.counted_to < position:
            chunk = self.read(self.counted_to, min(position, self.counted_to + (1 << 20)))
            if not chunk:
                break
            self.line_feeds += chunk.count(b"\n")
            self.counted_to += len(chunk)
        return self.line_feeds + 1

    def show(self, region, data):
        start, end, cut_start, cut_end = region
        if self.binary:
            rows = []
            for row in range(start, end, HEX_ROW):
                piece = data[row - start:row - start + HEX_ROW]
                hexes = " ".join("%02x" % byte for byte in piece)
                text = "".join(chr(byte) if 32 <= byte < 127 else "." for byte in piece)
                rows.append("%08x  %-47s  |%s|\n" % (row, hexes, text))
            return "".join(rows)
        first = self.line_number(start)
        lines = data.split(b"\n")
        shown = []
        at = start
        for index, line in enumerate(lines):
            text = line.decode("utf-8", "backslashreplace")
            if index == 0 and cut_start:
                text = "..." + text
            if index == len(lines) - 1 and cut_end:
                text += "..."
            label = "byte %d" % at if first is None else "%d" % (first + index)
            shown.append("%s: %s\n" % (label, text))
            at += len(line) + 1
        return "".join(shown)


class Simulated:
    """The bytes a dry run's change would leave, worked out from its offsets,
    for the parts of a file asked for in order."""

    def __init__(self, handle, offsets, find, replace, cstring):
        self.handle = handle
        self.offsets = offsets
        self.find = find
        self.replace = replace
        self.cstring = cstring
        self.next = 0
        # Edits not yet passed: (start, old bytes' length, new bytes).
        self.pending = []

    def _edit(self):
        if self.next >= len(self.offsets):
            return None
        first = self.offsets[self.next]
        self.next += 1
        if not self.cstring:
            return first, len(self.find), self.replace
        # One string: every occurrence before its terminator is replaced, the
        # rest moves up and zero bytes fill its end.
        self.handle.seek(first)
        span = self.handle.read(CSTRING_LIMIT + len(self.find))
        terminator = span.find(b"\0", len(self.find))
        span = span[:terminator] if terminator >= 0 else span
        members = [0]
        while self.next < len(self.offsets) and self.offsets[self.next] - first < len(span):
            members.append(self.offsets[self.next] - first)
            self.next += 1
        moved = b""
        at = 0
        for local in members:
            moved += span[at:local] + self.replace
            at = local + len(self.find)
        moved += span[at:]
        return first, len(span), moved.ljust(len(span), b"\0")

    def apply(self, start, end, data):
        while not self.pending or self.pending[-1][0] < end:
            edit = self._edit()
            if edit is None:
                break
            self.pending.append(edit)
        self.pending = [edit for edit in self.pending if edit[0] + edit[1] > start]
        changed = bytearray(data)
        for position, length, new in self.pending:
            low, high = max(start, position), min(end, position + length)
            if low < high:
                changed[low - start:high - start] = new[low - position:high - position]
        return bytes(changed)


def file_diff(entry, params, check_mode, replacement, find_length):
    """The diff of one file, or None when it cannot be read."""
    offsets = sorted(entry.get("offsets") or [])
    target = entry.get("path")
    # The original: the file itself before a dry run, else its fresh backup.
    source = target if check_mode else entry.get("backup")
    if not offsets or not target or not source:
        return None
    try:
        before_file = open(os.fsencode(source), "rb")
    except OSError:
        return None
    try:
        after_file = None if check_mode else open(os.fsencode(target), "rb")
    except OSError:
        before_file.close()
        return None
    before, after, looked_at, last_end = [], [], 0, 0
    try:
        binary = b"\0" in before_file.read(BINARY_PROBE)
        regions = Regions(before_file, binary, find_length)
        simulated = None
        if check_mode:
            simulated = Simulated(before_file, offsets, replacement[0], replacement[1],
                                  params["pad"] == "cstring")
        for region in regions.regions(offsets):
            # Places that already hold REPLACE are looked at, not shown, and
            # only so many of them.
            if len(before) == MAX_REGIONS or looked_at == MAX_REGIONS * 50:
                break
            looked_at += 1
            start, end = region[0], region[1]
            last_end = end
            old = regions.read(start, end)
            if simulated:
                new = simulated.apply(start, end, old)
            else:
                after_file.seek(start)
                new = after_file.read(len(old))
            if new != old:
                before.append(regions.show(region, old))
                after.append(regions.show(region, new))
    finally:
        before_file.close()
        if after_file:
            after_file.close()
    name = target.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")
    diff = {
        "before_header": name,
        "after_header": name,
        "before": "".join(before),
        "after": "".join(after),
    }
    more = len(offsets) - bisect.bisect_left(offsets, last_end)
    if more:
        diff["prepared"] = "%s: %d more occurrences not shown\n" % (name, more)
    return diff


def diffs_of(files, params, check_mode, locale_codeset):
    wanted = "would-change" if check_mode else "changed"
    candidates = [entry for entry in files if entry["status"] == wanted]
    replacement = replacement_of(params, locale_codeset)
    if replacement:
        find_length = len(replacement[0])
    else:
        find_length = len(params["find"].encode("utf-8", "surrogateescape"))
    diffs = []
    for entry in candidates[:MAX_FILES]:
        if check_mode and replacement is None:
            diffs.append({"prepared": "%s: the change cannot be shown in check mode\n" % entry["file"]})
            continue
        diff = file_diff(entry, params, check_mode, replacement, find_length)
        if diff:
            diffs.append(diff)
    if len(candidates) > MAX_FILES:
        diffs.append({"prepared": "%d more changed files not shown\n" % (len(candidates) - MAX_FILES)})
    return diffs


def command_of(module, executable):
    params = module.params
    command = [executable, "--json"]
    if module.check_mode:
        command.append("--dry-run")
    if module._diff:
        # The offsets of every occurrence, for the diff.
        command.append("--verbose")
    if params["encoding"]:
        command.append("--encoding=" + params["encoding"])
    if params["case_sensitive"]:
        command.append("--case-sensitive")
    if params["escapes"]:
        command.append("--escapes")
    if params["pad"]:
        command.append("--pad=" + params["pad"])
    if params["backup_dir"]:
        command.append("--backup-dir=" + params["backup_dir"])
    if params["recursive"]:
        command.append("--recursive")
    for glob in params["exclude"]:
        command.append("--exclude=" + glob)
    if params["expect"] is not None:
        command.append("--expect=" + params["expect"])
    # Whatever FIND looks like, it is no option.
    return command + ["--", params["find"], params["replace"]] + params["path"]


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type="list", elements="path", required=True, aliases=["dest"]),
            find=dict(type="str", required=True),
            replace=dict(type="str", required=True),
            encoding=dict(type="str"),
            case_sensitive=dict(type="bool", default=False),
            escapes=dict(type="bool", default=False),
            pad=dict(type="str", choices=["space", "zero", "cstring", "slash"]),
            backup_dir=dict(type="path"),
            recursive=dict(type="bool", default=False),
            exclude=dict(type="list", elements="str", default=[]),
            expect=dict(type="str"),
            executable=dict(type="str", default="swaptex"),
        ),
        supports_check_mode=True,
    )
    params = module.params
    if not params["path"]:
        module.fail_json(msg="path names no file")
    if params["expect"] is not None and not re.match(r"^[0-9]+(-[0-9]+)?$", params["expect"]):
        module.fail_json(msg="expect takes N or N-M, not '%s'" % params["expect"])

    executable = params["executable"]
    if "/" not in executable:
        executable = module.get_bin_path(executable, required=True)
    command = command_of(module, os.path.expanduser(executable))
    # FIND and REPLACE are passed as they are: no ~ or $VAR expansion.
    rc, stdout, stderr = module.run_command(command, encoding=None, expand_user_and_vars=False)
    stderr = stderr.decode("utf-8", "backslashreplace")
    # failed is set, or Ansible would take swaptex's 1 (nothing to do) for a failure.
    result = dict(changed=False, failed=False, rc=rc, stderr=stderr, cmd=command)

    files, unreadable = [], None
    try:
        files, summary = parse_report(stdout)
        # The offsets are only asked for the diff, and may be many.
        result.update(files=[dict((key, value) for key, value in entry.items() if key != "offsets")
                             for entry in files],
                      summary=summary)
    except ValueError as error:
        unreadable = str(error)
    if rc < 0 or rc >= 128:
        message = "swaptex was ended by signal %d" % (-rc if rc < 0 else rc - 128)
        module.fail_json(msg="\n".join(part for part in (message, stderr.strip()) if part), **result)
    if unreadable:
        module.fail_json(msg="\n".join(part for part in (unreadable, stderr.strip()) if part), **result)
    if rc not in (0, 1) or any(entry["status"] in ("failed", "refused") for entry in files):
        module.fail_json(msg=failure_message(files, stderr, rc), **result)

    wanted = "would-change" if module.check_mode else "changed"
    result["changed"] = any(entry["status"] == wanted for entry in files)
    if module._diff and result["changed"]:
        result["diff"] = diffs_of(files, params, module.check_mode,
                                  locale.nl_langinfo(locale.CODESET))
    module.exit_json(**result)


if __name__ == "__main__":
    main()
