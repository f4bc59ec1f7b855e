#!/usr/bin/env python3
"""Command 1's front end: runs vesk-desktop-crypto once on a temporary root and
drives it section by section, building each request from earlier replies.

    python3 samples/demo.py [--binary PATH] [--root DIR]

The sections run in this order: demo_vault, demo_messaging,
demo_conversation (modules beside this file, each with run(host); the host
object is described in demo_host.py). Without --root a fresh directory is made
and removed afterwards.
"""

import argparse
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import demo_conversation  # noqa: E402
import demo_messaging  # noqa: E402
import demo_vault  # noqa: E402
from demo_host import DemoError, Host  # noqa: E402

SECTIONS = [demo_vault, demo_messaging, demo_conversation]
DEFAULT_BINARY = os.path.join(HERE, "..", "build", "release", "src", "vesk-desktop-crypto")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=DEFAULT_BINARY, help="the built vesk-desktop-crypto")
    parser.add_argument("--root", help="root directory for the device files (default: a fresh temporary one)")
    arguments = parser.parse_args()

    root = arguments.root or tempfile.mkdtemp(prefix="vesk-demo-")
    try:
        with Host(arguments.binary, root) as host:
            for section in SECTIONS:
                section.run(host)
    except DemoError as error:
        print("demo failed: %s" % error, file=sys.stderr)
        return 1
    finally:
        if arguments.root is None:
            shutil.rmtree(root, ignore_errors=True)
    print()
    print("demo finished")
    return 0


if __name__ == "__main__":
    sys.exit(main())
