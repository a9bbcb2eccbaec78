#!/usr/bin/env python3
"""Terminator, started as its launcher starts it, less the launcher's walk over
every process of the machine.

Usage: terminator.py [TERMINATOR ARGUMENTS...]

The launcher looks through all processes for an IBus daemon (to work around
IBus in its broadcast mode) and does not expect a process to end while it
looks: on a busy machine one now and then does, and Terminator dies of
psutil.NoSuchProcess before its window appears. No environment setting or
option skips the walk, so it is given no processes to walk: what it would
have found on the test's private desktop, which runs no IBus. Everything
else is Terminator's own.
"""
import runpy

import psutil

psutil.process_iter = lambda *args, **kwargs: iter(())
runpy.run_path("/usr/bin/terminator", run_name="__main__")
