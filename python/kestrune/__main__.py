"""python -m kestrune: the kestrune command line."""

import sys

from kestrune.cli import main

if __name__ == "__main__":
    sys.exit(main())
