"""A fresh boot makes the CANOPY drive, which the host's FAT tools accept and read; a second boot
keeps what the tools wrote there."""
import os
import subprocess
import tempfile

import board
import runner

PLACEHOLDER = b'SD cards mounted at /sd will hide this file from Python.\n'


def tool(*args):
    env = dict(os.environ, MTOOLS_SKIP_CHECK='1', LC_ALL='C.UTF-8')
    return subprocess.run(args, capture_output=True, env=env, timeout=60)


def test_fresh_drive_for_the_host_tools():
    with tempfile.TemporaryDirectory() as scratch:
        image = os.path.join(scratch, 'flash.bin')
        proc = board.run('--port-resets=1', '--console=stdio', f'--flash={image}', cwd=scratch)
        assert proc.returncode == 0, proc
        r = tool('fsck.fat', '-n', image)
        assert r.returncode == 0, r.stdout.decode()
        r = tool('mdir', '-/', '-b', '-i', image, '::')
        assert r.returncode == 0, r
        # The default files, and the start-up output of the first boot.
        assert sorted(r.stdout.decode().split('\n')) == [
            '', '::/boot_out.txt', '::/code.py', '::/lib/', '::/sd/', '::/sd/placeholder.txt', '::/settings.toml'], \
            r.stdout
        assert tool('mtype', '-i', image, '::/code.py').stdout == b'print("Hello World!")\n'
        assert tool('mtype', '-i', image, '::/sd/placeholder.txt').stdout == PLACEHOLDER
        assert tool('mtype', '-i', image, '::/settings.toml').stdout == b''
        assert b'Volume label is CANOPY' in tool('mlabel', '-s', '-i', image, '::').stdout

        # Files the tools add survive the next boot, which mounts the drive as it is.
        host_file = os.path.join(scratch, 'from host.txt')
        with open(host_file, 'wb') as f:
            f.write(b'written by mtools\n' * 300)
        assert tool('mcopy', '-i', image, host_file, '::/lib/from host.txt').returncode == 0
        proc = board.run('--port-resets=1', '--console=stdio', f'--flash={image}', cwd=scratch)
        assert proc.returncode == 0, proc
        assert tool('mtype', '-i', image, '::/lib/from host.txt').stdout == b'written by mtools\n' * 300
        assert tool('fsck.fat', '-n', image).returncode == 0


if __name__ == '__main__':
    runner.main(globals(), tools=('fsck.fat', 'mdir', 'mtype', 'mlabel', 'mcopy'))
