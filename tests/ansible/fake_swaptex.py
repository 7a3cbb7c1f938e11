#!/usr/bin/python3
"""A stand-in for `swaptex --json` for the collection's tests: the same
options, report and exit statuses, with ASCII case folding only, no
records, marks or locks. FAKE_SWAPTEX_OUTPUT names a file to print instead,
and FAKE_SWAPTEX_EXIT the status to end with, for reports gone wrong."""

import fnmatch
import json
import os
import re
import sys

VALUED = ("--encoding", "--pad", "--backup-dir", "--exclude", "--expect")
FLAGS = {"--json": "json", "--dry-run": "dry", "-n": "dry", "--verbose": "verbose", "-v": "verbose",
         "--case-sensitive": "case_sensitive", "--escapes": "escapes", "--recursive": "recursive",
         "-r": "recursive"}


def usage(message):
    sys.stderr.write("swaptex: %s\n" % message)
    sys.exit(2)


def text_bytes(text, escapes, encoding):
    given = os.fsencode(text)
    if encoding:
        given = given.decode("utf-8").encode(encoding)
    if not escapes:
        return given
    out, at = b"", 0
    while at < len(given):
        if given[at:at + 2] == b"\\\\":
            out, at = out + b"\\", at + 2
        elif re.match(rb"\\x[0-9a-fA-F]{2}", given[at:at + 4]):
            out, at = out + bytes([int(given[at + 2:at + 4], 16)]), at + 4
        elif given[at:at + 1] == b"\\":
            usage("a backslash must be followed by \\ or xNN")
        else:
            out, at = out + given[at:at + 1], at + 1
    return out


def offsets_of(data, find, fold):
    haystack, needle = (data.lower(), find.lower()) if fold else (data, find)
    found, at = [], haystack.find(needle)
    while at >= 0:
        found.append(at)
        at = haystack.find(needle, at + len(needle))
    return found


def changed_data(data, offsets, find, replace, pad):
    out = bytearray(data)
    if pad != "cstring":
        for at in offsets:
            out[at:at + len(find)] = replace
        return bytes(out)
    index = 0
    while index < len(offsets):
        first = offsets[index]
        end = data.index(b"\0", first + len(find))
        members = [at for at in offsets[index:] if at < end]
        index += len(members)
        moved, at = b"", first
        for member in members:
            moved += data[at:member] + replace
            at = member + len(find)
        moved += data[at:end]
        out[first:end] = moved.ljust(end - first, b"\0")
    return bytes(out)


def derived(path, backup_dir, extension):
    if backup_dir:
        return os.path.join(backup_dir, os.path.realpath(path).lstrip(b"/") + extension)
    stem, dot = os.path.splitext(path)
    return (stem if 2 <= len(dot) <= 4 else path) + extension


def walk(name, options):
    if not (options["recursive"] and os.path.isdir(name)):
        return [name]
    files = []
    for top, directories, names in os.walk(name):
        directories[:] = sorted(d for d in directories if not excluded(d, options))
        for entry in sorted(names):
            if not excluded(entry, options) and not entry.lower().endswith((b".bak", b".log")):
                files.append(os.path.join(top, entry))
    return files


def excluded(name, options):
    return any(fnmatch.fnmatchcase(name, os.fsencode(glob)) for glob in options["exclude"])


def main():
    if "FAKE_SWAPTEX_OUTPUT" in os.environ:
        with open(os.environ["FAKE_SWAPTEX_OUTPUT"], "rb") as canned:
            sys.stdout.buffer.write(canned.read())
        sys.exit(int(os.environ.get("FAKE_SWAPTEX_EXIT", "0")))
    options = dict((flag, False) for flag in FLAGS.values())
    options.update(encoding=None, pad=None, exclude=[], expect=None)
    options["backup-dir"] = None
    arguments = sys.argv[1:]
    positional = []
    while arguments:
        argument = arguments.pop(0)
        if argument == "--":
            positional += arguments
            break
        name, equals, value = argument.partition("=")
        if name in VALUED:
            if not equals:
                value = arguments.pop(0)
            key = name[2:]
            if key == "exclude":
                options["exclude"].append(value)
            else:
                options[key] = value
        elif argument in FLAGS:
            options[FLAGS[argument]] = True
        elif argument.startswith("-"):
            usage("unknown option '%s'" % argument)
        else:
            positional.append(argument)
    if not options["json"]:
        usage("the stand-in knows only --json")
    if len(positional) < 3:
        usage("FIND, REPLACE or FILE is missing")
    if options["pad"] not in (None, "space", "zero", "cstring", "slash"):
        usage("--pad takes space or zero, or cstring or slash")
    find = text_bytes(positional[0], options["escapes"], options["encoding"])
    replace = text_bytes(positional[1], options["escapes"], options["encoding"])
    missing = len(find) - len(replace)
    if missing < 0 or (missing and options["pad"] is None):
        usage("REPLACE does not fit FIND")
    if options["pad"] == "space":
        replace += b" " * missing
    elif options["pad"] == "zero":
        replace += b"\0" * missing
    elif options["pad"] == "slash":
        replace = b"/" * missing + replace
    fold = not options["case_sensitive"] and options["pad"] not in ("cstring", "slash")
    backup_dir = os.fsencode(options["backup-dir"]) if options["backup-dir"] else None

    plans = []
    for operand in positional[2:]:
        for name in walk(os.fsencode(operand), options):
            entry = {"file": os.fsdecode(name), "path": None, "status": "failed", "occurrences": 0,
                     "changed": 0, "backup": None, "log": None, "error": None}
            try:
                with open(name, "rb") as handle:
                    data = handle.read()
            except OSError as error:
                entry["error"] = {"what": "open", "errno": error.errno,
                                  "message": "%s: %s" % (os.fsdecode(name), error.strerror)}
                plans.append((entry, None, None, []))
                continue
            entry["path"] = os.fsdecode(os.path.abspath(name))
            offsets = offsets_of(data, find, fold)
            entry["occurrences"] = len(offsets)
            entry["changed"] = sum(1 for at in offsets if data[at:at + len(find)] != replace)
            plans.append((entry, name, data, offsets))

    total = sum(len(plan[3]) for plan in plans)
    low, _, high = (options["expect"] or "").partition("-")
    expect_failed = options["expect"] and not int(low) <= total <= int(high or low)
    if expect_failed:
        sys.stderr.write("swaptex: %d occurrences found, %s expected\n" % (total, options["expect"]))
    for entry, name, data, offsets in plans:
        if name is None:
            continue
        if expect_failed:
            entry["status"] = "refused"
            entry["error"] = {"what": "expect", "errno": 0,
                              "message": "%d occurrences found, %s expected" % (total, options["expect"])}
        elif not offsets:
            entry["status"] = "no-match"
        elif not entry["changed"]:
            entry["status"] = "no-change"
        elif options["dry"]:
            entry["status"] = "would-change"
        else:
            backup, log = derived(name, backup_dir, b".bak"), derived(name, backup_dir, b".log")
            os.makedirs(os.path.dirname(backup) or b".", exist_ok=True)
            with open(backup, "wb") as out:
                out.write(data)
            with open(log, "wb") as out:
                out.write(b"".join(b"%d\r\n" % at for at in offsets))
            with open(name, "r+b") as out:
                out.write(changed_data(data, offsets, find, replace, options["pad"]))
            entry.update(status="changed", backup=os.fsdecode(os.path.abspath(backup)),
                         log=os.fsdecode(os.path.abspath(log)))
        if options["verbose"]:
            entry["offsets"] = offsets

    counts = dict((status, 0) for status in ("changed", "no-match", "no-change", "would-change",
                                             "restored", "refused", "failed"))
    for entry, _, _, _ in plans:
        counts[entry["status"]] += 1
        print(json.dumps(entry))
    status = 2 if counts["failed"] + counts["refused"] else 0 if counts["changed"] + counts["would-change"] else 1
    summary = dict((key.replace("-", "_"), value) for key, value in counts.items())
    summary.update(files=len(plans), occurrences=total, exit=status)
    print(json.dumps({"summary": summary}))
    sys.exit(status)


if __name__ == "__main__":
    main()
