"""Small trees for the tests of the checks: files written under a folder, a check run on it."""
import os
import subprocess
import sys


def write_tree(root, files):
    """Writes each path (relative to root) with its text, making the folders."""
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


def run_check(script, *args):
    """The finished process of the check script run with the arguments."""
    return subprocess.run([sys.executable, script, *args], capture_output=True, text=True)
