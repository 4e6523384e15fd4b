"""Runs the test functions of an end-to-end test file: every top-level function named test_*, in the
order the file defines them, after checking that the host tools the file needs are installed.

A missing tool fails the run: a test that cannot run must not pass. Each test file ends with
    if __name__ == '__main__':
        runner.main(globals(), tools=('mcopy', ...))
"""
import inspect
import shutil
import sys
import traceback


def discover(namespace):
    """The test functions defined in `namespace` (a module's globals), in source order."""
    module = namespace.get('__name__')
    tests = [fn for name, fn in namespace.items()
             if name.startswith('test_') and inspect.isfunction(fn) and fn.__module__ == module]
    return sorted(tests, key=lambda fn: fn.__code__.co_firstlineno)


def main(namespace, tools=()):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print('FAILED: missing host tools:', ', '.join(missing), '(tools/deps.sh installs them)')
        sys.exit(1)
    tests = discover(namespace)
    if not tests:
        print('FAILED: no test_* functions found')
        sys.exit(1)
    failed = 0
    for fn in tests:
        try:
            fn()
        except Exception:
            failed += 1
            print('FAILED', fn.__name__)
            traceback.print_exc()
        else:
            print('ok', fn.__name__)
    sys.exit(1 if failed else 0)
