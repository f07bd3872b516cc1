#!/usr/bin/env python3
"""Reads pellanova.exe with pefile and checks what Windows reads without running it: the image header,
the debug record, the version resource, the icon group, the manifest and the imported DLLs.

Usage: check_image.py <pellanova.exe> <default_window_icon.cpp> <pellanova.manifest> <png_to_rgba.py> [<version>]
The version (major.minor.patch, default 0.1.0) is the one the version resource must carry.
"""
import importlib.util
import re
import struct
import sys
import unittest

import pefile

EXE, ICON_SOURCE, MANIFEST, PNG_DECODER = sys.argv[1:5]
VERSION = sys.argv[5] if len(sys.argv) > 5 else "0.1.0"
MAJOR, MINOR, PATCH = (int(n) for n in VERSION.split("."))

# DLLs that every Windows 10 has; nothing of the compiler's runtime may be among the imports.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll",
               "advapi32.dll", "bcrypt.dll", "ws2_32.dll", "mswsock.dll", "comctl32.dll", "msvcrt.dll",
               "ntdll.dll", "shcore.dll", "dwmapi.dll", "uxtheme.dll", "shlwapi.dll"}
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ENGLISH_US = 1033


def load_decoder():
    spec = importlib.util.spec_from_file_location("png_to_rgba", PNG_DECODER)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.decode


class Image(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)

    def resource(self, kind, ident):
        """The data and language of resource (kind, ident); exactly one language."""
        for type_entry in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if type_entry.id != kind:
                continue
            for name_entry in type_entry.directory.entries:
                if name_entry.id != ident:
                    continue
                languages = name_entry.directory.entries
                self.assertEqual(len(languages), 1)
                entry = languages[0].data
                data = self.pe.get_data(entry.struct.OffsetToData, entry.struct.Size)
                return data, entry.lang | (entry.sublang << 10)
        self.fail(f"no resource {kind}/{ident}")

    def test_header(self):
        pe = self.pe
        header, optional = pe.FILE_HEADER, pe.OPTIONAL_HEADER
        self.assertEqual(header.Machine, 0x8664)  # AMD64
        self.assertEqual(optional.Magic, 0x20B)  # PE32+
        self.assertTrue(header.Characteristics & 0x0002, "executable image")
        self.assertTrue(header.Characteristics & 0x0020, "large-address aware")
        self.assertFalse(header.Characteristics & 0x2000, "not a DLL")
        self.assertEqual(optional.Subsystem, 2)  # Windows GUI
        self.assertEqual((optional.MajorOperatingSystemVersion, optional.MinorOperatingSystemVersion), (6, 0))
        self.assertEqual((optional.MajorSubsystemVersion, optional.MinorSubsystemVersion), (6, 0))
        for flag, name in ((0x0020, "high-entropy VA"), (0x0040, "dynamic base"), (0x0100, "NX compatible"),
                           (0x8000, "terminal-server aware")):
            self.assertTrue(optional.DllCharacteristics & flag, name)
        self.assertEqual((optional.SizeOfStackReserve, optional.SizeOfStackCommit), (0x100000, 0x1000))
        self.assertEqual((optional.SizeOfHeapReserve, optional.SizeOfHeapCommit), (0x100000, 0x1000))
        # The linker's checksum is zeroed; a code signature (security directory) comes with the checksum
        # that the signing tool computes over the signed file.
        security = optional.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
        self.assertEqual(optional.CheckSum, pe.generate_checksum() if security.Size else 0)

    def test_codeview_record_names_app_pdb(self):
        records = [d for d in self.pe.DIRECTORY_ENTRY_DEBUG if d.struct.Type == 2]  # CodeView
        self.assertEqual(len(records), 1)
        entry = records[0].entry
        self.assertEqual(entry.CvSignature, b"RSDS")
        self.assertEqual(entry.PdbFileName.rstrip(b"\0"), b"app.pdb")

    def test_version_resource(self):
        _, language = self.resource(RT_VERSION, 1)
        self.assertEqual(language, ENGLISH_US)
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        numbers = (MAJOR << 16 | MINOR, PATCH << 16)  # major.minor.patch.0
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), numbers)
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), numbers)
        self.assertEqual(fixed.FileFlagsMask, 0x3F)
        self.assertEqual(fixed.FileFlags, 0)
        self.assertEqual(fixed.FileOS, 0x40004)  # VOS_NT_WINDOWS32
        self.assertEqual(fixed.FileType, 1)  # VFT_APP
        self.assertEqual(fixed.FileSubtype, 0)
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))
        tables, translations = [], []
        for info in self.pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                tables += info.StringTable
            elif info.Key == b"VarFileInfo":
                translations += [var.entry for var in info.Var]
        self.assertEqual(len(tables), 1)
        self.assertEqual(tables[0].LangID, b"000004b0")
        self.assertEqual(list(tables[0].entries.items()), [
            (b"CompanyName", b"dovask"), (b"FileDescription", b"Pellanova"), (b"FileVersion", VERSION.encode()),
            (b"ProductName", b"Pellanova"), (b"ProductVersion", VERSION.encode())])
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])

    def test_icon_group(self):
        group, language = self.resource(RT_GROUP_ICON, 32512)
        self.assertEqual(language, ENGLISH_US)
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        expected = [(32, 1), (16, 2), (24, 3), (48, 4), (64, 5), (256, 6)]
        for index, (side, ident) in enumerate(expected):
            width, height, colours, _, planes, bits, size, entry_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
            self.assertEqual((width, height), (side % 256, side % 256), f"entry {index + 1}")  # 256 is written as 0
            self.assertEqual((colours, planes, bits, entry_id), (0, 1, 32, ident))
            image, image_language = self.resource(RT_ICON, ident)
            self.assertEqual(image_language, ENGLISH_US)
            self.assertEqual(len(image), size)
            self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n")
            png_width, png_height, depth, colour_type = struct.unpack(">IIBB", image[16:26])
            self.assertEqual((png_width, png_height, depth, colour_type), (side, side, 8, 6))  # 8-bit RGBA

    def test_first_icon_is_the_default_window_icon(self):
        image, _ = self.resource(RT_ICON, 1)
        width, height, pixels = load_decoder()(image)
        with open(ICON_SOURCE) as f:
            source = f.read()
        array = re.search(r"_rgba\[\d*\] = \{(.*?)\};", source, re.S).group(1)
        context_pixels = bytes(int(n) for n in re.findall(r"\d+", array))
        self.assertEqual((width, height), (32, 32))
        self.assertEqual(pixels, context_pixels)

    def test_manifest(self):
        data, language = self.resource(RT_MANIFEST, 1)
        self.assertEqual(language, ENGLISH_US)
        with open(MANIFEST, "rb") as f:
            self.assertEqual(data, f.read())
        self.assertEqual(len(data), 334)
        self.assertNotIn(b"\n", data)
        self.assertFalse(data.startswith(b"<?xml"))
        for part in (b'name="Microsoft.Windows.Common-Controls"', b'type="win32"', b'version="6.0.0.0"',
                     b'processorArchitecture="*"', b'publicKeyToken="6595b64144ccf1df"', b'language="*"'):
            self.assertIn(part, data)
        for absent in (b"dpiAware", b"supportedOS", b"requestedExecutionLevel"):
            self.assertNotIn(absent, data)

    def test_imports_only_system_dlls(self):
        imported = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertTrue(imported, "imports")
        self.assertLessEqual(imported, SYSTEM_DLLS)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
