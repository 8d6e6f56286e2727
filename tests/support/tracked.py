"""The tree's tracked files, copied as a fresh clone has them: the files that
git lists, or, without git or where the tree is not a checkout of its own,
every file but .git and the ignored folders at the top of .gitignore."""
import os
import shutil
import subprocess


def checkout(tree):
    """Whether tree is the top of a git checkout: a copy of the tree inside
    another checkout's ignored folder (scripts/plant's) is not."""
    if shutil.which("git") is None:
        return False
    top = subprocess.run(["git", "-C", tree, "rev-parse", "--show-toplevel"],
                         capture_output=True, text=True)
    return top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(tree)


def copy_tracked(tree, into):
    """Copies them from tree into the folder into, which need not exist."""
    os.makedirs(into, exist_ok=True)
    if checkout(tree):
        listed = subprocess.run(["git", "-C", tree, "ls-files", "-z"], capture_output=True)
        if listed.returncode == 0:
            for name in filter(None, listed.stdout.decode().split("\0")):
                if os.path.lexists(os.path.join(tree, name)):
                    os.makedirs(os.path.join(into, os.path.dirname(name)), exist_ok=True)
                    shutil.copy2(os.path.join(tree, name), os.path.join(into, name),
                                 follow_symlinks=False)
            return
    with open(os.path.join(tree, ".gitignore")) as f:
        ignored = {line.strip().strip("/") for line in f if line.strip().endswith("/")}
    shutil.copytree(tree, into, symlinks=True, dirs_exist_ok=True,
                    ignore=lambda folder, names: [n for n in names if n == ".git" or
                                                  (folder == tree and n in ignored)])
