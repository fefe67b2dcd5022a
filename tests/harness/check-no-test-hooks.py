#!/usr/bin/env python3
"""Fails unless the release setups carry none of the test settings' names
(the TAVRIX_* variables, the debug keys beyond the shipped three:
setup_test_mode, setup_test_language and test_token_from_cookies) but do carry
test_token_from_cookies, which the release build reads, and the test-hook
setups carry every one of them (so this check can tell the two apart). Names
are searched as ASCII and as UTF-16LE text.

usage: check-no-test-hooks.py --release EXE... --hooks EXE...
"""
import sys

NAMES = ["TAVRIX_WEB_DOMAIN", "TAVRIX_SITE_URL", "TAVRIX_STATS_API_URL", "TAVRIX_BRAND_SITE_URL",
         "TAVRIX_USER_INFO_URL", "TAVRIX_USER_INFO_TEST_URL", "TAVRIX_API_ENU_URL", "TAVRIX_API_GER_URL",
         "TAVRIX_API_JPN_URL", "TAVRIX_API_TEST_URL", "TAVRIX_CA_BUNDLE", "free_space_mb", "child_wait_seconds",
         "setup_test_wide_layout"]
# Debug keys both builds read.
RELEASE_KEYS = ["test_token_from_cookies"]


def names_in(path, names=NAMES):
    data = open(path, "rb").read()
    return [n for n in names if n.encode("ascii") in data or n.encode("utf-16-le") in data]


def main(argv):
    groups, current = {"--release": [], "--hooks": []}, None
    for arg in argv:
        if arg in groups:
            current = arg
        elif current:
            groups[current].append(arg)
    status = 0
    for exe in groups["--release"]:
        found = names_in(exe)
        print(f"{exe}: {'carries ' + ', '.join(found) if found else 'no test settings'}")
        status |= bool(found)
        missing = sorted(set(RELEASE_KEYS) - set(names_in(exe, RELEASE_KEYS)))
        print(f"{exe}: {'lacks ' + ', '.join(missing) if missing else 'reads ' + ', '.join(RELEASE_KEYS)}")
        status |= bool(missing)
    for exe in groups["--hooks"]:
        missing = sorted(set(NAMES + RELEASE_KEYS) - set(names_in(exe, NAMES + RELEASE_KEYS)))
        print(f"{exe}: {'lacks ' + ', '.join(missing) if missing else 'every test setting'}")
        status |= bool(missing)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
