#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# maker_test.py MAKER [unittest options]: the app package maker run as a
# program on inputs made here.  Its packages are judged by check_package.py,
# unzip -t and Python's own ZIP and XML readers; its refusals by their one
# line, their status and the files they leave.
import gzip
import io
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAKER = None
NS = "{http://schemas.microsoft.com/appx/manifest/foundation/windows10}"
UAP = "{http://schemas.microsoft.com/appx/manifest/uap/windows10}"
SOURCE_DATE = 1767225600  # 2026-01-01 00:00:00 UTC
PUBLISHER = "CN=Forvik Systèmes, O=\"Forvik, Inc.\", C=FR"
TITLE = "Tarvolin <15> & \"SP5\" — Édition"
# The logos of the manifest and their sizes, as the format's pages give them.
LOGOS = {"Square150x150Logo.png": 150, "Square44x44Logo.png": 44, "StoreLogo.png": 50}


def make_inputs(folder):
    """Orvane.exe (3.5 blocks that repeat across blocks, then noise), a small
    install.tar.gz with a 150 KiB member, and the logos rendered at their sizes."""
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(31)
    line = b"".join(b"%05d the launcher's bytes repeat from block to block\n" % i for i in range(600))
    exe = (line * 8)[:3 * 65536 + 32768] + bytes(rng.getrandbits(8) for _ in range(20000))
    with open(os.path.join(folder, "Orvane.exe"), "wb") as f:
        f.write(exe)
    archive = io.BytesIO()
    with tarfile.open(fileobj=archive, mode="w", format=tarfile.GNU_FORMAT) as tar:
        payload = bytes(rng.getrandbits(8) for _ in range(150 * 1024))
        info = tarfile.TarInfo("./etc/big")
        info.size, info.mtime = len(payload), SOURCE_DATE
        tar.addfile(info, io.BytesIO(payload))
    with open(os.path.join(folder, "install.tar.gz"), "wb") as f:
        f.write(gzip.compress(archive.getvalue(), mtime=0))
    logos = os.path.join(folder, "logos")
    os.makedirs(logos, exist_ok=True)
    svg = os.path.join(HERE, "..", "..", "launcher", "icon", "orvane_icon.svg")
    for name, size in LOGOS.items():
        subprocess.run(["rsvg-convert", f"--width={size}", f"--height={size}", "--format=png",
                        f"--output={os.path.join(logos, name)}", svg], check=True)
    return folder


def arguments(inputs, output, **changes):
    options = {"output": output, "name": "Tarvolin-15-SP5", "version": "15.5", "publisher": PUBLISHER,
               "display-name": TITLE, "publisher-display-name": "Forvik Systèmes",
               "executable": os.path.join(inputs, "Orvane.exe"),
               "rootfs": os.path.join(inputs, "install.tar.gz"), "logos": os.path.join(inputs, "logos"),
               "source-date": str(SOURCE_DATE)}
    options.update(changes)
    words = [MAKER]
    for key, value in options.items():
        words += ["--" + key, value]
    return words


def run(words, **kw):
    return subprocess.run(words, capture_output=True, **kw)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="app-package-test.")
        cls.inputs = make_inputs(os.path.join(cls.work, "inputs"))
        cls.package = os.path.join(cls.work, "Tarvolin-15-SP5-15.5-x64.msix")
        made = run(arguments(cls.inputs, cls.package))
        assert made.returncode == 0, made.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_independent_checks(self):
        checked = run([sys.executable, os.path.join(HERE, "check_package.py"), self.package, PUBLISHER], text=True)
        sys.stdout.write(checked.stdout)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        tested = run(["unzip", "-t", self.package], text=True)
        sys.stdout.write(tested.stdout)
        self.assertEqual(tested.returncode, 0, tested.stdout)
        self.assertIn("No errors detected", tested.stdout)

    def test_contents(self):
        with zipfile.ZipFile(self.package) as package:
            names = [info.filename for info in package.infolist()]
            self.assertEqual(names, ["AppxManifest.xml", "Assets/Square150x150Logo.png", "Assets/Square44x44Logo.png",
                                     "Assets/StoreLogo.png", "Orvane.exe", "install.tar.gz", "AppxBlockMap.xml",
                                     "[Content_Types].xml"])
            with open(os.path.join(self.inputs, "install.tar.gz"), "rb") as f:
                self.assertEqual(package.read("install.tar.gz"), f.read())
            with open(os.path.join(self.inputs, "Orvane.exe"), "rb") as f:
                self.assertEqual(package.read("Orvane.exe"), f.read())
            methods = {info.filename: info.compress_type for info in package.infolist()}
            for name in names:
                stored = name.endswith((".png", ".gz"))
                self.assertEqual(methods[name], zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED, name)
            when = time.gmtime(SOURCE_DATE)[:6]
            for info in package.infolist():
                self.assertEqual(info.date_time, when, info.filename)
                self.assertEqual((info.create_system, info.external_attr, info.extra), (0, 0, b""), info.filename)
            manifest = ET.fromstring(package.read("AppxManifest.xml"))
        identity = manifest.find(NS + "Identity")
        self.assertEqual((identity.get("Name"), identity.get("Version"), identity.get("Publisher"),
                          identity.get("ProcessorArchitecture")),
                         ("Tarvolin-15-SP5", "15.5.0.0", PUBLISHER, "x64"))
        self.assertEqual(manifest.findtext(f"{NS}Properties/{NS}DisplayName"), TITLE)
        self.assertEqual(manifest.findtext(f"{NS}Properties/{NS}PublisherDisplayName"), "Forvik Systèmes")
        visual = manifest.find(f"{NS}Applications/{NS}Application/{UAP}VisualElements")
        self.assertEqual((visual.get("DisplayName"), visual.get("Description")), (TITLE, TITLE))

    def test_logo_list(self):
        listed = run([MAKER, "--list-logos"], text=True)
        self.assertEqual(listed.stdout, "".join(f"{name} {size}\n" for name, size in LOGOS.items()))

    def test_reproducible(self):
        # Inputs copied elsewhere, with other times: the same bytes.
        elsewhere = os.path.join(self.work, "elsewhere")
        shutil.copytree(self.inputs, elsewhere)
        for root, _, files in os.walk(elsewhere):
            for name in files:
                os.utime(os.path.join(root, name), (1, 1))
        second = os.path.join(self.work, "second.msix")
        self.assertEqual(run(arguments(elsewhere, second)).returncode, 0)
        with open(self.package, "rb") as a, open(second, "rb") as b:
            self.assertEqual(a.read(), b.read())
        later = os.path.join(self.work, "later.msix")
        self.assertEqual(run(arguments(elsewhere, later, **{"source-date": str(SOURCE_DATE + 2)})).returncode, 0)
        with open(self.package, "rb") as a, open(later, "rb") as b:
            self.assertNotEqual(a.read(), b.read())

    def refused(self, changes, message, before=None):
        """Runs the maker with CHANGES; it must fail with MESSAGE as its one
        line and leave no file in its folder, not even an earlier package."""
        folder = tempfile.mkdtemp(dir=self.work)
        output = os.path.join(folder, "out.msix")
        with open(output, "wb") as f:
            f.write(b"an earlier package")
        if before:
            before(folder)
        made = run(arguments(self.inputs, output, **changes), text=True)
        self.assertEqual(made.returncode, 1, made.stderr)
        self.assertEqual(made.stderr, f"app-package: {message}\n")
        self.assertEqual(made.stdout, "")
        self.assertEqual(sorted(os.listdir(folder)), [])

    def test_identity_refusals(self):
        name_rule = 'the package name (the registration name) must be 3 to 50 letters, digits, "." and "-": '
        version_rule = "the version must be one to four dot-separated numbers, each up to 65535: "
        publisher_rule = ('the Publisher must be a distinguished name such as "CN=Example Publisher, '
                          'O=Example Org, C=US": ')
        cases = [
            ("name", "Tarvolin_15", name_rule + "Tarvolin_15"),
            ("name", "ab", name_rule + "ab"),
            ("name", "a" * 51, name_rule + "a" * 51),
            ("name", "Tarvolin 15", name_rule + "Tarvolin 15"),
            ("version", "15.65536", version_rule + "15.65536"),
            ("version", "1.2.3.4.5", version_rule + "1.2.3.4.5"),
            ("version", "1..2", version_rule + "1..2"),
            ("version", "", version_rule),
            ("publisher", "Forvik", publisher_rule + "Forvik"),
            ("publisher", "CN=Forvik,O=Forvik", publisher_rule + "CN=Forvik,O=Forvik"),
            ("publisher", "CN=", publisher_rule + "CN="),
            ("publisher", "XY=Forvik", publisher_rule + "XY=Forvik"),
            ("publisher", "CN=a;b", publisher_rule + "CN=a;b"),
            ("publisher", 'CN="open', publisher_rule + 'CN="open'),
            ("publisher", "OID.2=x", publisher_rule + "OID.2=x"),
            ("publisher", "CN=a\tb", publisher_rule + "CN=a\\tb"),
            ("display-name", "", "the display name (the title) must be 1 to 256 characters without control "
                                 "characters: "),
            ("publisher-display-name", "é" * 257, "the publisher display name (the company) must be 1 to 256 "
                                                  "characters without control characters: " + "é" * 257),
        ]
        for option, value, message in cases:
            with self.subTest(option=option, value=value):
                self.refused({option: value}, message)
        # Accepted at the edges of the rules.
        for option, value in [("name", "a.-"), ("name", "a" * 50), ("version", "65535.0.0.65535"),
                              ("publisher", "OID.2.5.4.3=x, CN=\"a, \"\"b\"\"\""), ("display-name", "é" * 256)]:
            with self.subTest(option=option, value=value):
                output = os.path.join(self.work, "edge.msix")
                made = run(arguments(self.inputs, output, **{option: value}), text=True)
                self.assertEqual(made.returncode, 0, made.stderr)

    def test_input_refusals(self):
        missing = os.path.join(self.work, "no-such.tar.gz")
        wrong_logo = os.path.join(self.work, "wrong-logos")
        shutil.copytree(os.path.join(self.inputs, "logos"), wrong_logo, dirs_exist_ok=True)
        shutil.copy(os.path.join(wrong_logo, "StoreLogo.png"), os.path.join(wrong_logo, "Square44x44Logo.png"))
        text_logo = os.path.join(self.work, "text-logos")
        shutil.copytree(os.path.join(self.inputs, "logos"), text_logo, dirs_exist_ok=True)
        with open(os.path.join(text_logo, "StoreLogo.png"), "wb") as f:
            f.write(b"not an image, but long enough to be read")
        cases = [
            ({"rootfs": missing}, f"cannot read {missing}: No such file or directory"),
            ({"rootfs": self.work}, f"cannot read {self.work}: not a regular file"),
            ({"executable": missing}, f"cannot read {missing}: No such file or directory"),
            # A file that says it is empty and is not: one that grew.
            ({"rootfs": "/proc/version"}, "/proc/version became longer while it was read"),
            ({"logos": wrong_logo}, f"the logo {wrong_logo}/Square44x44Logo.png is 50x50 pixels, not 44x44"),
            ({"logos": text_logo}, f"the logo {text_logo}/StoreLogo.png is not a PNG image"),
        ]
        for changes, message in cases:
            with self.subTest(changes=changes):
                self.refused(changes, message)
        usage = run([MAKER, "--output", "x"], text=True)
        self.assertEqual(usage.returncode, 2)
        self.assertTrue(usage.stderr.startswith("usage: app-package"))

    def test_unreadable_tarball(self):
        # Root reads any file, so root runs the maker as nobody.
        unreadable = os.path.join(self.work, "unreadable.tar.gz")
        shutil.copy(os.path.join(self.inputs, "install.tar.gz"), unreadable)
        os.chmod(unreadable, 0)
        folder = tempfile.mkdtemp(dir=self.work)
        os.chmod(self.work, 0o755)
        os.chmod(folder, 0o777)
        output = os.path.join(folder, "out.msix")
        def as_nobody():
            if os.geteuid() == 0:
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)
        made = run(arguments(self.inputs, output, rootfs=unreadable), text=True, preexec_fn=as_nobody)
        self.assertEqual((made.returncode, made.stderr),
                         (1, f"app-package: cannot read {unreadable}: Permission denied\n"))
        self.assertEqual(os.listdir(folder), [])

    def test_full_disk(self):
        folder = tempfile.mkdtemp(dir=self.work)
        output = os.path.join(folder, "out.msix")
        # A file system of 64 KiB, in a mount namespace that ends with the run.
        script = 'mount -t tmpfs -o size=64k tmpfs "$1" && shift && exec "$@"'
        made = run(["unshare", "--mount", "sh", "-c", script, "sh", folder] + arguments(self.inputs, output),
                   text=True)
        if not made.stderr.startswith("app-package:"):
            self.skipTest("no mount namespace here: " + made.stderr.strip())
        self.assertEqual(made.returncode, 1, made.stderr)
        self.assertEqual(made.stderr, f"app-package: writing {output}: No space left on device\n")
        self.assertEqual(os.listdir(folder), [])

    def test_file_size_limit(self):
        # Where no mount namespace is allowed, a write refused all the same.
        folder = tempfile.mkdtemp(dir=self.work)
        output = os.path.join(folder, "out.msix")

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))
        made = run(arguments(self.inputs, output), text=True, preexec_fn=limit)
        self.assertEqual((made.returncode, made.stderr), (1, f"app-package: writing {output}: File too large\n"))
        self.assertEqual(os.listdir(folder), [])


class Zip64(unittest.TestCase):
    def test_payload_over_4_gib(self):
        work = tempfile.mkdtemp(prefix="app-package-zip64.")
        try:
            inputs = make_inputs(os.path.join(work, "inputs"))
            rootfs = os.path.join(inputs, "install.tar.gz")
            size = (4 << 30) + 65536 * 3 + 123
            with open(rootfs, "r+b") as f:
                f.truncate(size)  # the tail a hole, read as zeros
            package = os.path.join(work, "big.msix")
            made = run(arguments(inputs, package), text=True)
            self.assertEqual(made.returncode, 0, made.stderr)
            with zipfile.ZipFile(package) as z:
                info = z.getinfo("install.tar.gz")
                self.assertEqual(info.file_size, size)
            # The checker's zipfile tests every CRC, as unzip -t would.
            checked = run([sys.executable, os.path.join(HERE, "check_package.py"), package], text=True)
            sys.stdout.write(checked.stdout)
            self.assertEqual(checked.returncode, 0, checked.stdout)
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    MAKER = sys.argv.pop(1)
    unittest.main(verbosity=2)
