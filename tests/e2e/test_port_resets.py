"""--port-resets ends the process with status 0 once reset_port has run one time more than allowed."""
import os
import tempfile

import board
import runner

FLASH_IMAGE_SIZE = 2 * 1024 * 1024 + 4 * 4096


def test_exits_after_the_given_number_of_resets():
    for count in [1, 2]:
        with tempfile.TemporaryDirectory() as scratch:
            proc = board.run(f'--port-resets={count}', '--console=stdio', cwd=scratch)
            err = proc.stderr.decode()
            assert proc.returncode == 0, (count, proc)
            assert f'posix: exiting after {count} port resets\n' in err, (count, err)
            # The default flash image is created in the current directory, and the fresh drive
            # formatted at its start; the rest of the image stays erased.
            image = os.path.join(scratch, 'flash.bin')
            assert os.path.getsize(image) == FLASH_IMAGE_SIZE
            with open(image, 'rb') as f:
                data = f.read()
            assert data[0] == 0xEB and data[510:512] == b'\x55\xAA', data[:16]
            assert set(data[2 * 1024 * 1024:]) == {0xFF}


def test_an_existing_flash_image_is_kept_and_a_short_one_extended():
    with tempfile.TemporaryDirectory() as scratch:
        image = os.path.join(scratch, 'drive.img')
        with open(image, 'wb') as f:
            f.write(b'CANOPY')
        proc = board.run('--port-resets=1', '--console=stdio', f'--flash={image}', cwd=scratch)
        assert proc.returncode == 0, proc
        assert not os.path.exists(os.path.join(scratch, 'flash.bin'))
        with open(image, 'rb') as f:
            data = f.read()
        assert len(data) == FLASH_IMAGE_SIZE
        # What it held was no drive, so a fresh one was made there.
        assert data[0] == 0xEB and data[510:512] == b'\x55\xAA', data[:16]
        # A second start keeps the drive as it is.
        proc = board.run('--port-resets=1', '--console=stdio', f'--flash={image}', cwd=scratch)
        assert proc.returncode == 0, proc
        with open(image, 'rb') as f:
            assert f.read()[:1024 * 1024] == data[:1024 * 1024]


def test_without_the_option_the_board_keeps_running():
    with board.Board('--console=stdio') as b:
        b.out.wait_for('Press any key to enter the REPL. Use CTRL-D to reload.\r\n')
        b.send('\x04')  # reload: runs the program again, with another reset
        b.out.wait_for('soft reboot\r\n')
        assert b.proc.poll() is None
        assert b'posix: exiting' not in b.err.data


if __name__ == '__main__':
    runner.main(globals())
