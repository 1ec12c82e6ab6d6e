"""An environment that keeps a shell run away from the user's own folders:
HOME, the XDG folders and TMPDIR below one folder of the caller's. The system
tests' simulator driver and the benchmarks that start the shell use it.

    env = private_home_environment(folder)   # os.environ with those moved"""

import os

# (variable, its folder below the private home)
FOLDERS = (("HOME", "home"), ("XDG_DATA_HOME", "xdg-data"), ("XDG_CACHE_HOME", "xdg-cache"),
           ("XDG_CONFIG_HOME", "xdg-config"), ("XDG_RUNTIME_DIR", "xdg-runtime"), ("TMPDIR", "tmp"))


def private_home_environment(root):
    """A copy of os.environ with each variable of FOLDERS naming its folder below
    `root` (made, mode 0700, when missing) and without VEKSHELL_DATA_ROOT, so that
    the shell's data root is the one its command line gives."""
    env = dict(os.environ)
    env.pop("VEKSHELL_DATA_ROOT", None)
    for name, sub in FOLDERS:
        path = os.path.join(root, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    return env
