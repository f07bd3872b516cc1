"""Tests the Windows installer under Wine, in a fresh prefix of its own.

For each install mode (per user: the default; per machine: /AllUsers) the silent installer (/S) must
install the program's files, the Start menu shortcut and the entry of the installed programs (name,
version, publisher, icon, size, uninstall commands); the installed executable must carry the installer
marker NSS, pass the executable image check, start, and (no WebView2 runtime in the prefix) show the
missing-runtime dialog and end with 101 once it is closed; the silent uninstall must remove every file,
the shortcut and the entry. Standard library only; the image check is its own script, and the
missing-runtime dialog is found and closed with the helpers of the Wine end-to-end cases (xdotool).

With --ca, the installer, the installed pellanova.exe and the installed uninstaller must carry an
Authenticode signature that `osslsigncode verify` accepts against that certificate authority, and a copy
of each with one byte changed must fail that verification.

With --old-setup (an older version's installer), the upgrade: the older version is installed and its
data folder (LocalAppData\com.dovask.pellanova) filled; while the installed program runs, the newer
installer changes nothing and ends with exit code 2; once it has ended, the newer installer replaces the
files, the entry (one, with the new version) and the shortcut (still one) and leaves the data folder as it
was; the older installer then refuses to downgrade (exit code 3) unless given /AllowDowngrade; the
uninstall leaves the data folder too.

Usage: installer_wine.py --setup pellanova-0.1.1-setup.exe --wine-run tools/wine-run
           --wine-e2e tests/windows/wine_e2e.py [--version 0.1.1] [--ca ca.crt]
           [--old-setup pellanova-0.1.0-setup.exe --old-version 0.1.0] -- IMAGE-CHECK-COMMAND...
The image check command gets "{exe}" replaced by the installed executable.
"""
import argparse
import hashlib
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile

APP_ID = "com.dovask.pellanova"
UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + APP_ID
MARKER_HEAD = b"__SHELL_BUNDLE_TYPE_VAR_"
INSTALLED = {"pellanova.exe", "WebView2Loader.dll", "uninstall.exe"}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Prefix:
    def __init__(self, wine_run, folder):
        self.wine_run = os.path.abspath(wine_run)
        self.folder = folder
        self.env = dict(os.environ, WINEPREFIX=folder, WINEDEBUG="-all")
        self.env.pop("DISPLAY", None)

    def run(self, *args, check_code=True, env=None):
        done = subprocess.run([self.wine_run] + list(args), env=dict(self.env, **(env or {})),
                              capture_output=True, text=True, errors="replace", timeout=600)
        self.settle()
        if check_code and done.returncode != 0:
            raise Failure("%s exited with %d: %s" % (" ".join(args), done.returncode, done.stderr[-2000:]))
        return done

    def settle(self):
        """Waits until every process of the prefix has ended (an uninstaller runs on from a copy)."""
        server = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
        subprocess.run([server, "-w"], env=self.env, timeout=600)

    def unix(self, windows_path):
        check(re.match(r"^[A-Za-z]:\\", windows_path), "not a Windows path: %r" % windows_path)
        drive = windows_path[0].lower()
        rest = windows_path[3:].replace("\\", "/")
        return os.path.join(self.folder, "dosdevices", drive + ":", rest)

    def windows_folders(self, *names):
        """Folders of the prefix's system as Windows names them (e.g. LOCALAPPDATA), in one start."""
        done = self.run("cmd", "/c", "echo " + "^|".join("%" + name + "%" for name in names))
        return done.stdout.strip().split("|")

    def uninstall_entry(self, root):
        done = self.run("reg", "query", root + "\\" + UNINSTALL_KEY, check_code=False)
        if done.returncode != 0:
            return None
        entry = {}
        for line in done.stdout.splitlines():
            match = re.match(r"^\s+(\S+)\s+(REG_\w+)\s+(.*)$", line)
            if match:
                name, kind, value = match.groups()
                entry[name] = int(value, 16) if kind == "REG_DWORD" else value
        return entry


def verify_signature(args, path):
    """The file's Authenticode signature verifies against the test authority; one byte changed, it fails."""
    def verify(file):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", args.ca, "-in", file],
                              capture_output=True, text=True)
    done = verify(path)
    check(done.returncode == 0, "%s does not verify: %s" % (path, done.stdout[-1500:] + done.stderr[-500:]))
    with tempfile.TemporaryDirectory() as folder:
        changed = os.path.join(folder, os.path.basename(path))
        with open(path, "rb") as f:
            image = bytearray(f.read())
        image[len(image) // 3] ^= 0x01  # in the signed content (the signature is at the end)
        with open(changed, "wb") as f:
            f.write(image)
        check(verify(changed).returncode != 0, "%s with a byte changed still verifies" % path)
    print("signed: %s verifies against the test authority; a byte changed fails" % os.path.basename(path))


def file_version(path):
    """The FileVersion text of the image's version block (UTF-16)."""
    with open(path, "rb") as f:
        image = f.read()
    key = "FileVersion\0".encode("utf-16-le")
    at = image.find(key)
    check(at >= 0, "no FileVersion in %s" % path)
    at += len(key)
    at += (4 - at % 4) % 4  # the value starts on a 32-bit boundary
    end = image.find(b"\0\0", at)
    end += (end - at) % 2
    return image[at:end].decode("utf-16-le")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def folder_digests(folder):
    found = {}
    for parent, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(parent, name)
            found[os.path.relpath(path, folder)] = (digest(path), os.stat(path).st_mtime_ns)
    return found


def split_command(command):
    match = re.match(r'^"([^"]+)"\s*(.*)$', command)
    check(match, "an uninstall command that does not start with a quoted path: %r" % command)
    return match.group(1), match.group(2).split()


def check_mode(prefix, args, mode):
    per_machine = mode == "AllUsers"
    root = "HKLM" if per_machine else "HKCU"
    other_root = "HKCU" if per_machine else "HKLM"
    names = ("ProgramW6432", "ProgramData") if per_machine else ("LOCALAPPDATA", "APPDATA")
    programs, data = prefix.windows_folders(*names)
    folder_win = programs + ("\\Pellanova" if per_machine else "\\Programs\\Pellanova")
    menu_win = data + "\\Microsoft\\Windows\\Start Menu\\Programs"
    folder, shortcut = prefix.unix(folder_win), os.path.join(prefix.unix(menu_win), "Pellanova.lnk")

    install_args = ["/S"] + (["/AllUsers"] if per_machine else [])
    prefix.run(os.path.abspath(args.setup), *install_args)
    print("%s: silent install into %s" % (mode, folder_win))
    check(os.path.isdir(folder), "nothing installed in %s" % folder_win)
    check(set(os.listdir(folder)) == INSTALLED, "installed files: %s" % sorted(os.listdir(folder)))
    check(os.path.isfile(shortcut), "no Start menu shortcut at %s" % shortcut)
    with open(shortcut, "rb") as link:
        target = link.read()
    check(b"pellanova.exe" in target or "pellanova.exe".encode("utf-16-le") in target,
          "the shortcut does not point at pellanova.exe")

    entry = prefix.uninstall_entry(root)
    check(entry is not None, "no uninstall entry under %s" % root)
    check(prefix.uninstall_entry(other_root) is None, "an uninstall entry under %s as well" % other_root)
    exe_win = folder_win + "\\pellanova.exe"
    expected = {"DisplayName": "Pellanova", "DisplayVersion": args.version, "Publisher": "dovask",
                "DisplayIcon": '"%s",0' % exe_win, "InstallLocation": folder_win}
    for name, value in expected.items():
        check(entry.get(name) == value, "uninstall entry %s is %r, expected %r" % (name, entry.get(name), value))
    size_kib = sum(os.path.getsize(os.path.join(folder, f)) for f in INSTALLED) // 1024
    check(abs(entry.get("EstimatedSize", 0) - size_kib) <= 8,
          "EstimatedSize %r KiB for %d KiB of files" % (entry.get("EstimatedSize"), size_kib))
    uninstaller, uninstall_args = split_command(entry.get("QuietUninstallString", ""))
    check(uninstaller == folder_win + "\\uninstall.exe" and "/S" in uninstall_args and "/" + mode in uninstall_args,
          "QuietUninstallString %r" % entry.get("QuietUninstallString"))
    print("%s: files, shortcut and uninstall entry in place: %s" % (mode, {k: entry[k] for k in sorted(entry)}))
    if args.ca:
        for name in ("pellanova.exe", "uninstall.exe"):
            verify_signature(args, os.path.join(folder, name))

    exe = os.path.join(folder, "pellanova.exe")
    with open(exe, "rb") as f:
        image = f.read()
    markers = [image[m.end():m.end() + 3] for m in re.finditer(re.escape(MARKER_HEAD), image)]
    check(markers and all(m == b"NSS" for m in markers), "installed markers: %r" % markers)
    print("%s: the installed executable's marker reads NSS" % mode)
    image_check = [exe if part == "{exe}" else part for part in args.image_check]
    check(subprocess.run(image_check, capture_output=True, text=True).returncode == 0,
          "the installed executable fails the image check: %s" % " ".join(image_check))
    print("%s: the installed executable passes the image check" % mode)
    shell = subprocess.Popen([prefix.wine_run, exe_win], env=dict(prefix.env, DISPLAY=os.environ["DISPLAY"]),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        dialog = args.e2e.find_window("Error", timeout=120)
        check(dialog is not None, "the installed executable showed no missing-runtime dialog")
        args.e2e.press(dialog, "Return")
        try:
            code = shell.wait(timeout=120)
        except subprocess.TimeoutExpired:
            raise Failure("the installed executable kept running after its missing-runtime dialog was closed")
    finally:
        if shell.poll() is None:
            shell.kill()
        prefix.settle()
    check(code == 101, "the installed executable ended with %d, expected 101" % code)
    print("%s: the installed executable started, showed the missing-runtime dialog and ended with 101" % mode)

    prefix.run(uninstaller, *uninstall_args)
    check(not os.path.exists(folder), "left after uninstall: %s" % (os.listdir(folder) if os.path.isdir(folder) else folder))
    check(not os.path.exists(shortcut), "the shortcut is left after uninstall")
    check(prefix.uninstall_entry(root) is None, "the uninstall entry is left after uninstall")
    print("%s: the silent uninstall removed every file, the shortcut and the entry" % mode)


def check_upgrade(prefix, args):
    local, data = prefix.windows_folders("LOCALAPPDATA", "APPDATA")
    folder_win = local + "\\Programs\\Pellanova"
    folder = prefix.unix(folder_win)
    exe = os.path.join(folder, "pellanova.exe")
    menu = prefix.unix(data + "\\Microsoft\\Windows\\Start Menu\\Programs")
    old, new = os.path.abspath(args.old_setup), os.path.abspath(args.setup)

    def installed_version():
        entry = prefix.uninstall_entry("HKCU")
        check(prefix.uninstall_entry("HKLM") is None, "an uninstall entry under HKLM as well")
        return entry and entry.get("DisplayVersion")

    def shortcuts():
        return sorted(n for n in os.listdir(menu) if n.lower().startswith("pellanova")) if os.path.isdir(menu) else []

    prefix.run(old, "/S")
    check(installed_version() == args.old_version and file_version(exe) == args.old_version,
          "after installing %s: entry %r, executable %r" % (args.old_version, installed_version(), file_version(exe)))
    # The data folder as the web view leaves it: the sign-in's cookies and the site's local storage.
    data_folder = prefix.unix(local + "\\com.dovask.pellanova")
    for name, size in (("EBWebView/Default/Network/Cookies", 20480), ("EBWebView/Default/Local Storage/leveldb/000003.log", 4096),
                       ("EBWebView/Local State", 512)):
        path = os.path.join(data_folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(os.urandom(size))
    data_before = folder_digests(data_folder)
    print("upgrade: %s installed, its data folder holds %d files" % (args.old_version, len(data_before)))

    old_exe = digest(exe)
    installed_before = folder_digests(folder)
    # With no runtime in the prefix the program stays in its missing-runtime dialog until it is closed.
    shell = subprocess.Popen([prefix.wine_run, folder_win + "\\pellanova.exe"],
                             env=dict(prefix.env, DISPLAY=os.environ["DISPLAY"]),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        dialog = args.e2e.find_window("Error", timeout=120)
        check(dialog is not None, "the installed program showed no missing-runtime dialog")
        # Not prefix.run: that waits for every process of the prefix, the running program among them.
        done = subprocess.run([prefix.wine_run, new, "/S"], env=prefix.env, capture_output=True, timeout=600)
        check(done.returncode == 2, "installing over the running program ended with %d, expected 2" % done.returncode)
        check(digest(exe) == old_exe, "installing over the running program changed its executable")
        args.e2e.press(dialog, "Return")
        shell.wait(timeout=120)
    finally:
        if shell.poll() is None:
            shell.kill()
        prefix.settle()
    check(installed_version() == args.old_version and folder_digests(folder) == installed_before,
          "installing over the running program changed the installation")
    print("upgrade: while %s runs, the installer ends with 2 and changes nothing" % args.old_version)

    prefix.run(new, "/S")
    check(installed_version() == args.version, "after the upgrade the entry says %r" % installed_version())
    check(file_version(exe) == args.version and digest(exe) != old_exe,
          "the upgrade left the executable of version %s" % file_version(exe))
    check(set(os.listdir(folder)) == INSTALLED, "files after the upgrade: %s" % sorted(os.listdir(folder)))
    check(shortcuts() == ["Pellanova.lnk"], "Start menu entries after the upgrade: %s" % shortcuts())
    check(folder_digests(data_folder) == data_before, "the upgrade changed the data folder")
    print("upgrade: %s over %s: one entry (%s), files replaced, one shortcut, data folder untouched"
          % (args.version, args.old_version, args.version))

    done = subprocess.run([prefix.wine_run, old, "/S"], env=prefix.env, capture_output=True, timeout=600)
    prefix.settle()
    check(done.returncode == 3, "installing %s over %s ended with %d, expected 3 (refused)"
          % (args.old_version, args.version, done.returncode))
    check(installed_version() == args.version and file_version(exe) == args.version, "the refused downgrade changed the installation")
    print("downgrade: %s over %s is refused (exit code 3), nothing changed" % (args.old_version, args.version))
    prefix.run(old, "/S", "/AllowDowngrade")
    check(installed_version() == args.old_version and file_version(exe) == args.old_version,
          "/AllowDowngrade did not install %s" % args.old_version)
    check(shortcuts() == ["Pellanova.lnk"], "Start menu entries after the downgrade: %s" % shortcuts())
    print("downgrade: with /AllowDowngrade %s replaces %s" % (args.old_version, args.version))

    entry = prefix.uninstall_entry("HKCU")
    uninstaller, uninstall_args = split_command(entry.get("QuietUninstallString", ""))
    prefix.run(uninstaller, *uninstall_args)
    check(not os.path.exists(folder) and installed_version() is None, "the uninstall left the program")
    check(folder_digests(data_folder) == data_before, "the uninstall changed the data folder")
    print("upgrade: the uninstall removed the program and left the data folder")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--setup", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--wine-e2e", required=True)
    parser.add_argument("--version", default="0.1.0")
    parser.add_argument("--ca", help="certificate authority the signatures must verify against")
    parser.add_argument("--old-setup", help="an older version's installer, for the upgrade")
    parser.add_argument("--old-version")
    parser.add_argument("image_check", nargs="+")
    args = parser.parse_args()
    spec = importlib.util.spec_from_file_location("wine_e2e", args.wine_e2e)
    args.e2e = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(args.e2e)
    work = tempfile.mkdtemp(prefix="pellanova-installer-")
    display = ":%d" % (700 + os.getpid() % 200)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.environ["DISPLAY"] = display
    try:
        prefix = Prefix(args.wine_run, os.path.join(work, "prefix"))
        # The end-to-end cases' prefix settings (fonts, windows that Wine manages itself, so the dialog
        # takes the keyboard focus with no window manager).
        args.e2e.ARGS = argparse.Namespace(prefix=prefix.folder, runner=prefix.wine_run)
        args.e2e.prepare_prefix()
        if args.ca:
            verify_signature(args, args.setup)
        for mode in ("CurrentUser", "AllUsers"):
            check_mode(prefix, args, mode)
        if args.old_setup:
            check_upgrade(prefix, args)
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    finally:
        server = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
        subprocess.run([server, "-k"], env=dict(os.environ, WINEPREFIX=os.path.join(work, "prefix")))
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
