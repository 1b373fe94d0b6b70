#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# release_package_test.py SOURCE_DIR WORK_DIR GENERATOR C_COMPILER CXX_COMPILER IDENTITY OSSLSIGNCODE OPENSSL
#                         SOFTHSM2_UTIL SOFTHSM2_MODULE
# The app package as a vendor makes it: a launcher release tree with
# ORVANE_ROOTFS and an identity of its own, configured as README.md says,
# built, and cpack run in it.  Unsigned, the package beside the zip holds the
# zip's Orvane.exe and the identity, passes check_package.py and unzip -t,
# and a second cpack gives the same bytes.  Then, with a throw-away CA made
# by openssl: signed with a PKCS#12 key, osslsigncode verify passes, and
# fails once a byte changes, and a second cpack gives the same bytes; a
# certificate whose subject is not the Publisher is refused before signing,
# with one line and no package; with the key on a PKCS#11 token (SoftHSM's,
# in the test's folder) the package verifies too, and a key there whose
# certificate has another subject is refused in the same way; an
# osslsigncode older than 2.7 stops the configure in one line.  Where the machine's osslsigncode is older than
# 2.7, the signing part says so and is skipped (status 77).
import gzip
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import time
import xml.etree.ElementTree as ET
import zipfile

SOURCE_DIR, WORK, GENERATOR, C_COMPILER, CXX_COMPILER, IDENTITY, OSSLSIGNCODE, OPENSSL = sys.argv[1:9]
SOFTHSM2_UTIL, SOFTHSM2_MODULE = sys.argv[9:11]
HERE = os.path.dirname(os.path.abspath(__file__))
NS = "{http://schemas.microsoft.com/appx/manifest/foundation/windows10}"
NAME, VERSION = "Forvik-Tarvolin-15.5", "15.5"
TITLE, COMPANY = "Tarvolin 15 SP5 — Édition & <Co>", "Forvik Systèmes"
# As the platform writes a subject: most specific part first, ", " between.
PUBLISHER = 'CN=Forvik Systèmes, O="Forvik, Inc.", C=FR'
SUBJECT = "/C=FR/O=Forvik, Inc./CN=Forvik Systèmes"
PASSWORD = "correct horse 'battery' \"staple\" $HOME"
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAILED: " + text)


def run(words, env_add=None, **kw):
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)
    env.pop("DESTDIR", None)
    env.update(env_add or {})
    return subprocess.run(words, capture_output=True, text=True, env=env, **kw)


def step(what, words, **kw):
    done = run(words, **kw)
    if done.returncode != 0:
        sys.exit(f"{what} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done


def configure(*options):
    """The words that configure the release tree."""
    return (["cmake", "-C", IDENTITY, "-S", SOURCE_DIR, "-B", TREE, "-G", GENERATOR,
                "-DCMAKE_C_COMPILER=" + C_COMPILER, "-DCMAKE_CXX_COMPILER=" + CXX_COMPILER,
                "-DBUILD_UTILITY=OFF", "-DBUILD_IMAGE=OFF", "-DBUILD_TESTING=OFF", "-DCMAKE_INSTALL_PREFIX=/usr",
                "-DORVANE_REGISTRATION_NAME=" + NAME, "-DORVANE_VERSION=" + VERSION,
                "-DORVANE_CONSOLE_TITLE=" + TITLE, "-DORVANE_COMPANY=" + COMPANY,
                "-DORVANE_ROOTFS=" + ROOTFS, *options])


CPACK = ["sh", "-c", "umask 022 && exec cpack -G ZIP"]


def one_line(done):
    """The one line of a configure or cpack that stopped, with what CMake adds around it."""
    lines = [line.strip() for line in (done.stdout + done.stderr).splitlines()
             if line.startswith("  ") and line.strip()]
    return lines


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
TREE = os.path.join(WORK, "build")
ROOTFS = os.path.join(WORK, "install.tar.gz")
archive = io.BytesIO()
with tarfile.open(fileobj=archive, mode="w") as tar:
    text = b"root:x:0:0:root:/root:/bin/sh\n"
    info = tarfile.TarInfo("./etc/passwd")
    info.size = len(text)
    tar.addfile(info, io.BytesIO(text))
with open(ROOTFS, "wb") as f:
    f.write(gzip.compress(archive.getvalue(), mtime=0))

# Unsigned: what a vendor uploads to the Store.
step("configuring the release tree", configure("-DORVANE_PUBLISHER=" + PUBLISHER))
step("building the release tree", ["cmake", "--build", TREE, "-j", "4"])
step("cpack", CPACK, cwd=TREE)
package = os.path.join(TREE, f"{NAME}-{VERSION}-x64.msix")
made = sorted(f for f in os.listdir(TREE) if f.endswith((".zip", ".msix")))
check(made == [f"{NAME}-{VERSION}-x64.msix", f"Orvane-{VERSION}-win64.zip"], f"cpack made {made}")
checked = run([sys.executable, os.path.join(HERE, "check_package.py"), package, PUBLISHER])
print(checked.stdout, end="")
check(checked.returncode == 0, "check_package.py on the unsigned package")
tested = run(["unzip", "-t", package])
print(tested.stdout, end="")
check(tested.returncode == 0, "unzip -t on the unsigned package")
with zipfile.ZipFile(package) as msix, zipfile.ZipFile(os.path.join(TREE, f"Orvane-{VERSION}-win64.zip")) as z:
    check(msix.read("Orvane.exe") == z.read(f"Orvane-{VERSION}-win64/Orvane.exe"),
          "the package's Orvane.exe is not the zip's")
    with open(ROOTFS, "rb") as f:
        check(msix.read("install.tar.gz") == f.read(), "the package's install.tar.gz is not ORVANE_ROOTFS")
    manifest = ET.fromstring(msix.read("AppxManifest.xml"))
    identity = manifest.find(NS + "Identity")
    got = (identity.get("Name"), identity.get("Version"), identity.get("Publisher"),
           manifest.findtext(f"{NS}Properties/{NS}DisplayName"),
           manifest.findtext(f"{NS}Properties/{NS}PublisherDisplayName"))
    check(got == (NAME, "15.5.0.0", PUBLISHER, TITLE, COMPANY), f"the manifest's identity is {got}")
    listing = "\n".join(f"{i.file_size:>9} {'stored' if i.compress_type == 0 else 'deflated':8} {i.filename}"
                        for i in msix.infolist())
    print(f"{os.path.basename(package)}:\n{listing}")
with open(package, "rb") as f:
    first = f.read()
step("cpack again", CPACK, cwd=TREE)
with open(package, "rb") as f:
    check(f.read() == first, "a second cpack made other bytes")

# An osslsigncode older than 2.7 stops a configure that asks for signing.
old = os.path.join(WORK, "osslsigncode-2.5")
with open(old, "w") as f:
    f.write("#!/bin/sh\necho 'osslsigncode 2.5, using:'\n")
os.chmod(old, 0o755)
pki = os.path.join(WORK, "pki")
os.makedirs(pki)
password_file = os.path.join(pki, "password.txt")
with open(password_file, "w") as f:
    f.write(PASSWORD + "\n")
step("a throw-away CA", [OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{pki}/ca.key",
                         "-subj", "/CN=Orvane throw-away CA", "-days", "2", "-out", f"{pki}/ca.pem",
                         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"])


def issue(name, subject):
    step("a key", [OPENSSL, "req", "-newkey", "rsa:2048", "-nodes", "-utf8", "-keyout", f"{pki}/{name}.key",
                   "-subj", subject, "-out", f"{pki}/{name}.csr"])
    with open(f"{pki}/ext.cnf", "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
    step("a certificate", [OPENSSL, "x509", "-req", "-in", f"{pki}/{name}.csr", "-CA", f"{pki}/ca.pem",
                           "-CAkey", f"{pki}/ca.key", "-CAcreateserial", "-days", "2", "-extfile", f"{pki}/ext.cnf",
                           "-out", f"{pki}/{name}.pem"])
    step("a PKCS#12 file", [OPENSSL, "pkcs12", "-export", "-inkey", f"{pki}/{name}.key", "-in", f"{pki}/{name}.pem",
                            "-certfile", f"{pki}/ca.pem", "-passout", f"file:{password_file}",
                            "-out", f"{pki}/{name}.p12"])
    return f"{pki}/{name}.p12"


vendor = issue("vendor", SUBJECT)
refused = run(configure("-DORVANE_SIGN_PKCS12=" + vendor, "-DORVANE_SIGN_PASSWORD_FILE=" + password_file,
                    "-DOSSLSIGNCODE_PROGRAM=" + old))
check(refused.returncode != 0 and one_line(refused)[:1] == [
    f"Signing the app package needs osslsigncode 2.7 or later, and {old} is 2.5: install a newer one "
    "(Debian 12's backports have 2.9), or leave ORVANE_ROOTFS empty"],
    f"configuring with osslsigncode 2.5: {one_line(refused)}")

version = run([OSSLSIGNCODE, "--version"]).stdout
number = re.match(r"osslsigncode (\d+)\.(\d+)", version)
if not number or (int(number.group(1)), int(number.group(2))) < (2, 7):
    print(f"SKIPPED: signing the app package: {OSSLSIGNCODE} is {version.splitlines()[0] if version else '?'}, "
          "older than 2.7, which signs app packages")
    sys.exit(1 if failures else 77)

# The password from the environment here, from a file below.
step("configuring with a key", configure("-DORVANE_SIGN_PKCS12=" + vendor, "-DORVANE_SIGN_PASSWORD_FILE=",
                                         "-DORVANE_SIGN_PASSWORD_ENV=FORVIK_SIGNING_PASSWORD",
                                         "-DOSSLSIGNCODE_PROGRAM=" + OSSLSIGNCODE))
step("cpack with a key", CPACK, cwd=TREE, env_add={"FORVIK_SIGNING_PASSWORD": PASSWORD})
verified = run([OSSLSIGNCODE, "verify", "-CAfile", f"{pki}/ca.pem", "-in", package])
print("osslsigncode verify: " + " ".join(line for line in verified.stdout.splitlines()
                                         if "verification" in line or "Succeeded" in line or "Failed" in line))
check(verified.returncode == 0, "osslsigncode verify on the signed package:\n" + verified.stdout + verified.stderr)
with open(package, "rb") as f:
    first = f.read()
time.sleep(2.1)  # a DOS time of another run would differ by now
step("cpack with a key again", CPACK, cwd=TREE, env_add={"FORVIK_SIGNING_PASSWORD": PASSWORD})
with open(package, "rb") as f:
    check(f.read() == first, "a second cpack with a key made other bytes")
with zipfile.ZipFile(package) as msix:
    print("signed: " + ", ".join(f"{i.filename} {i.file_size}" for i in msix.infolist()))
    check(msix.namelist()[-1] == "AppxSignature.p7x", "the signature is not the last entry")
    check(msix.read("AppxSignature.p7x")[:4] == b"PKCX", "the signature does not start with PKCX")
checked = run([sys.executable, os.path.join(HERE, "check_package.py"), package, PUBLISHER])
check(checked.returncode == 0, "check_package.py on the signed package:\n" + checked.stdout)
with open(package, "rb") as f:
    signed = bytearray(f.read())
with zipfile.ZipFile(package) as msix:
    info = msix.getinfo("install.tar.gz")
    where = info.header_offset + 30 + len(info.filename) + len(info.extra) + 100
changed = os.path.join(WORK, "changed.msix")
signed[where] ^= 0x01
with open(changed, "wb") as f:
    f.write(signed)
broken = run([OSSLSIGNCODE, "verify", "-CAfile", f"{pki}/ca.pem", "-in", changed])
print(f"osslsigncode verify with byte {where} changed: status {broken.returncode}")
check(broken.returncode != 0, "osslsigncode verify passes a package with a changed byte")

# A certificate whose subject is not the Publisher: refused before signing.
other = issue("other", "/C=FR/O=Forvik, Inc./CN=Someone Else")
step("configuring with another certificate", configure("-DORVANE_SIGN_PKCS12=" + other, "-DORVANE_SIGN_PASSWORD_ENV=",
                                                       "-DORVANE_SIGN_PASSWORD_FILE=" + password_file))


def expect_other_subject_refused(what, subject='CN=Someone Else, O="Forvik, Inc.", C=FR'):
    """cpack stops in one line on the SUBJECT of WHAT, and leaves no package."""
    mismatch = run(CPACK, cwd=TREE)
    lines = [line for line in one_line(mismatch) if "Making" in line]
    print(f"{what} of another subject: " + (lines[0] if lines else "(no line)"))
    check(mismatch.returncode != 0 and lines == [
        f'Making {package}: the certificate\'s subject is "{subject}", but the '
        f'package\'s Publisher (ORVANE_PUBLISHER) is "{PUBLISHER}"; they must be the same'],
        f"cpack with {what} of another subject ({mismatch.returncode}): {mismatch.stdout}{mismatch.stderr}")
    check(not os.path.exists(package), f"a package is left after the subject of {what} was refused")


expect_other_subject_refused("a certificate")
# Control characters in a subject are shown escaped, and the line stays one.
forged = issue("forged", "/C=FR/O=Forvik, Inc./CN=Someone\x1b[2K\nElse")
step("configuring with a certificate with control characters",
     configure("-DORVANE_SIGN_PKCS12=" + forged, "-DORVANE_SIGN_PASSWORD_FILE=" + password_file))
expect_other_subject_refused("a certificate with control characters",
                             'CN=Someone\\1B[2K\\0AElse, O="Forvik, Inc.", C=FR')

# The key on a token, the PIN from a file: signed and checked as above.
for tool in (SOFTHSM2_UTIL, SOFTHSM2_MODULE):
    if not os.path.isfile(tool):
        sys.exit(f"SoftHSM not found ({tool}): see tools/debian-packages.txt")
with open(f"{WORK}/softhsm2.conf", "w") as f:
    f.write(f"directories.tokendir = {WORK}/tokens\nobjectstore.backend = file\nlog.level = ERROR\n")
os.makedirs(f"{WORK}/tokens")
os.environ["SOFTHSM2_CONF"] = f"{WORK}/softhsm2.conf"
PIN = "Forvik-PIN-4711"
with open(f"{pki}/pin.txt", "w") as f:
    f.write(PIN + "\n")
step("making the token", [SOFTHSM2_UTIL, "--init-token", "--free", "--label", "forvik-test",
                          "--pin", PIN, "--so-pin", "4711471147114711"])
for number, name in enumerate(("vendor", "other"), 1):
    step("putting a key on the token", [SOFTHSM2_UTIL, "--import", f"{pki}/{name}.key", "--token", "forvik-test",
                                        "--label", name, "--id", f"{number:02}", "--pin", PIN])


def token_configure(name):
    """Configures the tree with the token's key NAME, its certificate first in its chain."""
    with open(f"{pki}/chain.pem", "w") as chain:
        for part in (f"{pki}/{name}.pem", f"{pki}/ca.pem"):
            with open(part) as f:
                chain.write(f.read())
    step("configuring with the token", configure(
        "-DORVANE_SIGN_PKCS12=", "-DORVANE_SIGN_PKCS11_MODULE=" + SOFTHSM2_MODULE,
        f"-DORVANE_SIGN_PKCS11_KEY=pkcs11:token=forvik-test;object={name};type=private",
        "-DORVANE_SIGN_CERTS=" + f"{pki}/chain.pem", "-DORVANE_SIGN_PASSWORD_FILE=" + f"{pki}/pin.txt"))


token_configure("vendor")
step("cpack with the token", CPACK, cwd=TREE)
verified = run([OSSLSIGNCODE, "verify", "-CAfile", f"{pki}/ca.pem", "-in", package])
print("osslsigncode verify, the token's key: " + " ".join(
    line for line in verified.stdout.splitlines() if "verification" in line or "Succeeded" in line or "Failed" in line))
check(verified.returncode == 0, "osslsigncode verify on the package signed with the token's key:\n"
      + verified.stdout + verified.stderr)
with zipfile.ZipFile(package) as msix:
    check(msix.namelist()[-1] == "AppxSignature.p7x", "the token's signature is not the last entry")
checked = run([sys.executable, os.path.join(HERE, "check_package.py"), package, PUBLISHER])
check(checked.returncode == 0, "check_package.py on the package signed with the token's key:\n" + checked.stdout)
token_configure("other")
expect_other_subject_refused("the certificate of a token's key")
if failures:
    sys.exit(f"{len(failures)} checks failed")
print("all checks passed")
