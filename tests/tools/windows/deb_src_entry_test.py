#!/usr/bin/env python3
"""The source entry that setup.sh writes for the Windows libraries comes from the machine's own entries."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[3] / "tools" / "windows" / "deb_src_entry.py"


def run(files):
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "sources.list.d").mkdir()
        for name, text in files.items():
            (root / name).write_text(text)
        done = subprocess.run([sys.executable, str(SCRIPT), "bookworm", str(root)], capture_output=True, text=True)
        return done.returncode, done.stdout


class DebSrcEntry(unittest.TestCase):
    def test_entries_of_the_release_keep_their_mirror_suites_and_keyring(self):
        key_block = "Signed-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n abc\n -----END PGP PUBLIC KEY BLOCK-----\n"
        code, out = run({
            "sources.list.d/debian.sources":
                "Types: deb\n# a comment\nURIs: http://mirror.example/debian\nSuites: bookworm bookworm-updates\n"
                "Components: main contrib\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n"
                "Types: deb\nURIs: http://mirror.example/security\nSuites: bookworm-security\nComponents: main\n"
                + key_block + "\n"
                "Types: deb\nURIs: http://off.example/debian\nSuites: bookworm\nComponents: main\nEnabled: no\n",
            "sources.list.d/thirdparty.sources":
                "Types: deb\nURIs: https://vendor.example/apt\nSuites: nodistro\nComponents: main\n",
            "sources.list":
                "deb [arch=amd64 signed-by=/etc/keys/proxy.gpg] http://proxy.local:3142/debian bookworm main # proxy\n"
                "deb https://vendor.example/other stable main\n",
        })
        self.assertEqual(code, 0)
        stanzas = out.strip().split("\n\n")
        self.assertEqual(len(stanzas), 3, out)
        self.assertIn("URIs: http://proxy.local:3142/debian\nSuites: bookworm\nComponents: main\n"
                      "Signed-By: /etc/keys/proxy.gpg", stanzas[0])
        self.assertIn("URIs: http://mirror.example/debian\nSuites: bookworm bookworm-updates\n"
                      "Components: main contrib\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg",
                      stanzas[1])
        self.assertIn("-----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n abc\n", stanzas[2])
        self.assertTrue(all(s.startswith("Types: deb-src\n") for s in stanzas))
        self.assertNotIn("vendor.example", out)
        self.assertNotIn("off.example", out)

    def test_a_machine_without_an_entry_of_the_release_gets_none(self):
        code, out = run({"sources.list.d/other.sources":
                         "Types: deb\nURIs: http://x.example/debian\nSuites: trixie\nComponents: main\n"})
        self.assertEqual((code, out), (1, ""))


if __name__ == "__main__":
    unittest.main()
