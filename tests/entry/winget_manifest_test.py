#!/usr/bin/env python3
"""The winget manifest under examples/ against the setup's own tables: every
return code it names is one the setup documents (with a response that fits),
every code an install can end with is named, and every switch it passes is
one the setup knows, each switch set starting the install road."""
import re
import sys
import unittest
from pathlib import Path

import yaml

ROOT = Path(__file__).resolve().parents[2]
MANIFEST = ROOT / "examples/winget/Tavrix.Tavrix.yaml"
EXIT_CODES = ROOT / "src/base/exit_codes.h"
OPTIONS = ROOT / "src/base/options.cpp"

# Retired codes: never returned again, so never named (1639, the bad command line of an
# earlier round: unknown switches are ignored again).
RETIRED = {1639}
# Codes only the uninstaller ends with; winget uninstalls through the entry.
UNINSTALL_ONLY = {"kExitUninstallFailed", "kExitFolderNotOurs"}
# The responses winget must give for the codes that have a fixed meaning to it.
REQUIRED_RESPONSES = {
    "kExitCancelled": "cancelledByUser",
    "kExitAnotherRun": "installInProgress",
    "kExitNoSpace": "diskFull",
    "kExitPlatform": "systemNotSupported",
    "kExitRestartNeeded": "rebootRequiredToFinish",
    "kExitRestartStarted": "rebootInitiated",
}


def exit_codes():
    text = EXIT_CODES.read_text()
    return {name: int(value) for name, value in re.findall(r"^\s*(kExit\w+)\s*=\s*(\d+)", text, re.M)}


def known_switches():
    text = OPTIONS.read_text()
    def array(name):
        body = re.search(name + r"\[\]\s*=\s*\{(.*?)\};", text, re.S).group(1)
        return [s if s != "kLogSwitch" else "/log:" for s in re.findall(r'L"([^"]+)"|(kLogSwitch)', body) for s in s if s]
    return set(array("kExactSwitches")), array("kValueSwitches")


class WingetManifest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.manifest = yaml.safe_load(MANIFEST.read_text())
        cls.codes = exit_codes()

    def test_return_codes_match_the_setup_table(self):
        by_value = {value: name for name, value in self.codes.items()}
        named = {entry["InstallerReturnCode"]: entry["ReturnResponse"] for entry in self.manifest["ExpectedReturnCodes"]}
        for code in named:
            self.assertIn(code, by_value, f"the manifest names {code}, which the setup never returns")
        self.assertEqual(RETIRED & set(by_value), set(), "a retired code is back in exit_codes.h")
        install_codes = {value for name, value in self.codes.items() if name not in UNINSTALL_ONLY and value != 0}
        self.assertEqual(install_codes - set(named), set(), "install codes the manifest leaves out")
        for name, response in REQUIRED_RESPONSES.items():
            self.assertEqual(named.get(self.codes[name]), response, name)
        self.assertEqual(self.manifest["InstallerSuccessCodes"], [self.codes["kExitRestartNeeded"]])

    def test_switches_are_the_setup_own(self):
        exact, valued = known_switches()
        self.assertIn("/install", exact)
        switches = self.manifest["InstallerSwitches"]
        for mode in ("Interactive", "Silent", "SilentWithProgress"):
            self.assertEqual(switches[mode].split()[0], "/install", f"{mode} must start the install road")
        for mode, line in switches.items():
            for token in line.split():
                token = token.strip('"')
                value = re.sub(r"<[A-Z]+>$", "", token)
                known = token in exact or any(value.startswith(prefix) for prefix in valued)
                self.assertTrue(known, f"{mode}: unknown switch {token}")
        self.assertIn("/very_silent", switches["Silent"].split())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
