"""Builds the two native libraries with CMake and places them in the package.

The package is a thin layer over libcassix.so.1 (the library) and
libcassix_front.so (the tape reader's front door); both are built from the
source tree this folder sits in, so the wheel is platform specific.
"""
import os
import re
import shutil
import subprocess
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution
from wheel.bdist_wheel import bdist_wheel

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent
LIBRARIES = ("libcassix.so.1", "libcassix_front.so")


def project_version():
    """The version from the one place it lives: the project() line."""
    text = (SOURCE / "CMakeLists.txt").read_text()
    found = re.search(r"project\(cassix VERSION ([0-9.]+)", text)
    if not found:
        raise RuntimeError("no version in the project() line of CMakeLists.txt")
    return found.group(1)


class BuildWithCMake(build_py):
    def run(self):
        super().run()
        build = Path(os.environ.get("CASSIX_CMAKE_BUILD_DIR", SOURCE / "build-python"))
        # The python preset of CMakePresets.json: the programs' code without
        # the tests, no pictures, and libraries that find each other beside
        # themselves, not in this build.
        subprocess.check_call([
            "cmake", "-S", str(SOURCE), "--preset", "python", "-B", str(build),
        ] + (["-G", "Ninja"] if shutil.which("ninja") and not (build / "CMakeCache.txt").exists() else []))
        subprocess.check_call(["cmake", "--build", str(build), "--target", "cassix_front",
                               "--parallel", str(os.cpu_count() or 1)])
        # In a folder that is no package: help() and pkgutil list a file
        # named like libcassix_front.so as a module of the package.
        target = Path(self.build_lib) / "cassix" / "lib"
        target.mkdir(parents=True, exist_ok=True)
        found = {path.name: path for path in build.rglob("*.so*") if path.name in LIBRARIES}
        for name in LIBRARIES:
            if name not in found:
                raise RuntimeError(f"{name} was not built in {build}")
            # Copied as files, not as the build's symbolic links.
            shutil.copyfile(found[name].resolve(), target / name)


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    """Tagged py3-none-PLATFORM: the libraries are the platform's, but the
    package loads them through ctypes, so any Python 3 and ABI take it."""

    def get_tag(self):
        _, _, platform = super().get_tag()
        return "py3", "none", platform


setup(version=project_version(), cmdclass={"build_py": BuildWithCMake, "bdist_wheel": PlatformWheel},
      distclass=BinaryDistribution)
