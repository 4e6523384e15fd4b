"""The board's display seen from outside: a program's drawing in a screenshot taken when the board
is switched off, the console and the status line in the display terminal, the terminal's scale
setting, and a board without a display."""
import os
import tempfile

import board
import drive
import runner
import screen
from drive import Drive

DRAWING = '''import displayio
import zephyr_display
display = zephyr_display.DISPLAY
bitmap = displayio.Bitmap(32, 16, 3)
for x in range(32):
    for y in range(16):
        bitmap[x, y] = 1 if x < 16 else 2
palette = displayio.Palette(3)
palette[1] = 0xff0000
palette[2] = 0x0000ff
group = displayio.Group(scale=3, x=40, y=30)
group.append(displayio.TileGrid(bitmap, pixel_shader=palette))
display.root_group = group
display.refresh()
print("drawn")
while True:
    pass
'''


# Ends a program: draws what the terminal holds now, says so, and keeps the board in the program
# (the text it prints after the refresh is not on the screen).
SETTLE = ('import zephyr_display\n'
          'zephyr_display.DISPLAY.refresh()\n'
          'print("settled")\n'
          'while True:\n'
          '    pass\n')


def screenshot_after(drive, wait_text, *args):
    """Boots with a screenshot on exit, waits for the text on the console, switches the board off
    with SIGTERM and returns the decoded screenshot."""
    shot = os.path.join(drive.dir.name, 'shot.png')
    with drive.boot('--display=headless', f'--screenshot-on-exit={shot}', *args) as b:
        b.out.wait_for(wait_text)
        b.proc.terminate()
        b.proc.wait(board.TIMEOUT)
    return screen.read_png(shot)


def test_a_program_drawing_shows_in_the_screenshot():
    with Drive({'/code.py': DRAWING}) as d:
        image = screenshot_after(d, 'drawn\r\n')
    assert image[:2] == (320, 240)
    cases = [((40, 30), (255, 0, 0)), ((40 + 47, 30 + 47), (255, 0, 0)), ((40 + 48, 30), (0, 0, 255)),
             ((40 + 95, 30 + 47), (0, 0, 255)), ((39, 30), (0, 0, 0)), ((40 + 96, 30), (0, 0, 0)),
             ((40, 30 + 48), (0, 0, 0)), ((0, 0), (0, 0, 0))]
    for (x, y), colour in cases:
        assert screen.pixel(image, x, y) == colour, (x, y, screen.pixel(image, x, y))


def test_console_text_and_status_line_appear_in_the_terminal():
    code = ('print("hello display")\n'
            'print("\\x1b]0;STATUS LINE\\x1b\\\\", end="")\n'
            'print("after title")\n' + SETTLE)
    with Drive({'/code.py': code}) as d:
        image = screenshot_after(d, 'settled')
    lines = screen.terminal_text(image)
    status, scroll = lines[0], lines[1:]
    assert status == 'STATUS LINE', lines
    text = '\n'.join(scroll)
    for expected in ('Board ID:native_native_sim', 'code.py output:', 'hello display', 'after title'):
        assert expected in text, (expected, lines)
    assert 'STATUS' not in text, lines


def test_terminal_scale_setting_doubles_the_text():
    with Drive({'/code.py': 'print("big text")\n' + SETTLE, '/settings.toml': 'CANOPY_TERMINAL_SCALE = 2\n'}) as d:
        image = screenshot_after(d, 'settled')
    lines = screen.terminal_text(image, scale=2)
    assert 'big text' in lines, lines
    assert len(lines) == 240 // 24


def test_a_board_without_display():
    code = ('import zephyr_display\n'
            'try:\n'
            '    zephyr_display.DISPLAY.refresh()\n'
            'except ValueError as e:\n'
            '    print("no display:", e)\n')
    with Drive({'/code.py': code}) as d:
        shot = os.path.join(d.dir.name, 'none.png')
        with d.boot('--display=none', f'--screenshot-on-exit={shot}') as b:
            b.out.wait_for('Code done running.')
            out = b.out.data.decode(errors='replace')
            b.proc.terminate()
            b.proc.wait(board.TIMEOUT)
        assert 'no display: Object has been deinitialized' in out, out
        assert not os.path.exists(shot)


def test_a_bad_display_option_is_refused():
    proc = board.run('--display=bogus')
    assert proc.returncode == 2
    assert b'--display must be window, headless or none' in proc.stderr


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
