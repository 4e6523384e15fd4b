"""The command line: --help lists every option; unknown or malformed options exit with status 2."""

import board
import runner


def test_help_lists_every_option():
    proc = board.run('--help')
    assert proc.returncode == 0, proc
    text = proc.stdout.decode()
    for expected in [
        '--help',
        '--port-resets=count',
        'Exit native_sim after this many port_reset() calls. Example: --port-resets=2',
        '--retained-memory=path',
        'File used to preserve some state across the process re-exec reboot. '
        'Example: --retained-memory=/tmp/lk_retained.bin',
        '--flash=FILE',
        '--console=pty|stdio|terminal',
    ]:
        assert expected in text, (expected, text)


def test_bad_options_exit_2_with_a_clear_error():
    cases = [
        (['--bogus'], "unknown option '--bogus'"),
        (['--port-resets=abc'], "invalid value 'abc' for '--port-resets'"),
        (['--port-resets=99999999999'], "invalid value '99999999999'"),
        (['--port-resets'], "option '--port-resets' needs a value"),
        (['--retained-memory='], "option '--retained-memory' needs a non-empty value"),
        (['--console=serial'], "invalid value 'serial' for '--console'"),
        (['code.py'], "unexpected argument 'code.py'"),
        (['--port-resets=1', '--nope=3'], "unknown option '--nope'"),
    ]
    for args, message in cases:
        proc = board.run(*args)
        err = proc.stderr.decode()
        assert proc.returncode == 2, (args, proc)
        assert message in err, (args, err)
        assert '--help' in err, (args, err)
        assert proc.stdout == b'', (args, proc.stdout)


if __name__ == '__main__':
    runner.main(globals())
