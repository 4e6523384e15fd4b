"""The display stream through the /lk/display/ WebSocket: the test's own viewer in WebSocket frames
(frames byte for byte against the screenshot, keys, pings, split messages, broken frames, a page
taking over from another), the board's own display page, and noVNC from Debian's package, each
in headless Chromium, showing the screen and typing into the REPL."""
import base64
import functools
import http.server
import os
import shutil
import sys
import tempfile
import threading
import time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
except ImportError:
    webdriver = None
    # python3-selenium is Debian's: another python3 first on the path does not see it.
    if os.path.exists('/usr/bin/python3') and os.path.realpath(sys.executable) != os.path.realpath('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)

import board
import drive
import runner
import web
from rfb_client import FORMAT_16, FORMAT_32, HEXTILE, RAW, Closed, WebSocketViewer, value_of
from test_display_stream import PATTERN, StreamBoard, screen_rgb

CHROMIUM = shutil.which('chromium')
CHROMEDRIVER = shutil.which('chromedriver')
NOVNC = '/usr/share/novnc'

# The pattern, then the program ends on a line of input (so that the REPL can be reached).
PATTERN_THEN_REPL = PATTERN.split('line = input()')[0] + 'input()\nprint("bye")\n'

PALETTE = [0x000000, 0xff0000, 0x00ff80, 0x3050f0]


def shown(rgb):
    """A colour as the RGB565 panel shows it, widened back to 8 bits a channel."""
    r, g, b = rgb >> 19 & 31, rgb >> 10 & 63, rgb >> 3 & 31
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2)


def pattern_rgb(x, y):
    return shown(0xFFFFFF if (x, y) == (3, 7) else PALETTE[(x // 20 + y // 20) % 4])


def ws_viewer(sb):
    deadline = time.monotonic() + board.TIMEOUT
    while True:
        try:
            return WebSocketViewer(sb.port, web.PASSWORD)
        except (OSError, Closed, AssertionError):
            assert time.monotonic() < deadline, 'the display WebSocket did not open'
            time.sleep(0.2)


def test_frames_over_the_websocket_match_the_screen():
    with StreamBoard(PATTERN) as sb:
        sb.board.out.wait_for('drawn')
        frames = {}
        for fmt, encodings in ((FORMAT_16, [HEXTILE]), (FORMAT_32, [RAW])):
            with ws_viewer(sb) as v:
                v.handshake()
                v.set_format(fmt)
                v.set_encodings(encodings)
                v.full_frame()
                frames[fmt] = list(v.frame)
        image = sb.screenshot()
    for fmt, frame in frames.items():
        assert all(frame[y * 320 + x] == value_of(screen_rgb(image, x, y), fmt) for y in range(240) for x in range(320))


def test_websocket_framing_details():
    with StreamBoard(PATTERN) as sb:
        sb.board.out.wait_for('drawn')
        with ws_viewer(sb) as v:
            v.handshake()
            # A ping is answered with a pong carrying its payload.
            v.send_frame(9, b'are you there')
            # A message split over a fragmented frame and a separate frame still parses.
            msg = b'\x02\x00\x00\x02' + b'\x00\x00\x00\x05' + b'\x00\x00\x00\x00'
            v.send_frame(2, msg[:3], fin=False)
            v.send_frame(0, msg[3:6])
            v.send_frame(2, msg[6:])
            v.set_format(FORMAT_32)
            v.frame = [None] * (320 * 240)
            v.request(False)
            rects = []
            while None in v.frame:
                rects += v.read_update()
            assert {r[4] for r in rects} == {HEXTILE}
            assert (10, b'are you there') in v.frames
            assert v.frame[7 * 320 + 3] == 0xFFFFFF
        # Keys from a WebSocket viewer always count (the page logged in already).
        with ws_viewer(sb) as v:
            v.handshake()
            v.type_text('pixel\r')
            sb.board.out.wait_for('changed')
        # An unmasked frame breaks the protocol: close status 1002, then the connection ends.
        with ws_viewer(sb) as v:
            v.handshake()
            v.sock.sendall(b'\x82\x01\x03')
            try:
                while True:
                    v.read(1)
            except Closed:
                pass
            assert v.frames[-1] == (8, b'\x03\xea')
        assert sb.http_answers()


def test_a_second_page_takes_over_the_display():
    with StreamBoard(PATTERN) as sb:
        sb.board.out.wait_for('drawn')
        first = ws_viewer(sb)
        first.handshake()
        second = ws_viewer(sb)
        second.handshake()
        try:
            while True:
                first.read(1)
        except Closed:
            pass
        assert first.frames[-1] == (8, b'\x0f\xa0'), first.frames  # 4000
        second.full_frame()
        assert second.frame[7 * 320 + 3] == value_of(0xFFFFFF, FORMAT_16)
        first.close()
        second.close()


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--no-first-run', f'--user-data-dir={profile}'):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    # Every request carries the credentials (the WebSocket's upgrade too), as after a login.
    credential = base64.b64encode((':' + web.PASSWORD).encode()).decode()
    driver.execute_cdp_cmd('Network.enable', {})
    driver.execute_cdp_cmd('Network.setExtraHTTPHeaders', {'headers': {'Authorization': 'Basic ' + credential}})
    return driver


# Reads the whole canvas as [width, height, [0xRRGGBB, ...]] in one script (empty before the first
# frame sized it).
READ_CANVAS = '''const c = arguments[0];
if (c.width == 0 || c.height == 0) return [c.width, c.height, []];
const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
const out = []; for (let i = 0; i < d.length; i += 4) out.push(d[i] << 16 | d[i + 1] << 8 | d[i + 2]);
return [c.width, c.height, out];'''


def wait_for_pattern(driver, canvas, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        w, h, pixels = driver.execute_script(READ_CANVAS, canvas)
        wrong = [(x, y) for y in range(240) for x in range(320) if (w, h) == (320, 240)
                 and pixels[y * 320 + x] != pattern_rgb(x, y)]
        if (w, h) == (320, 240) and not wrong:
            return
        assert time.monotonic() < deadline, f'the canvas ({w}x{h}) differs at {wrong[:5]}'
        time.sleep(0.5)


def type_into_repl(sb, driver, canvas):
    """Ends the program with a line typed on the canvas, enters the REPL and runs print(1)."""
    ActionChains(driver).click(canvas).perform()
    ActionChains(driver).send_keys('\n').perform()
    sb.board.out.wait_for('bye')
    sb.board.out.wait_for('Press any key to enter the REPL')
    ActionChains(driver).send_keys('\n').perform()
    sb.board.out.wait_for('>>> ')
    at = len(sb.board.out.data)
    ActionChains(driver).send_keys('print(1)\n').perform()
    sb.board.out.wait_for('print(1)\r\n1\r\n>>> ', at)


def test_the_display_page_shows_the_screen_and_types():
    with StreamBoard(PATTERN_THEN_REPL) as sb:
        sb.board.out.wait_for('drawn')
        with tempfile.TemporaryDirectory() as profile:
            driver = start_browser(profile)
            try:
                driver.get(f'http://127.0.0.1:{sb.port}/lk/display/')
                canvas = driver.find_element(By.ID, 'screen')
                wait_for_pattern(driver, canvas)
                type_into_repl(sb, driver, canvas)
            finally:
                driver.quit()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def test_novnc_shows_the_screen_and_types():
    # noVNC's own page, served from localhost (an origin the board accepts), pointed at the board.
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(QuietHandler, directory=NOVNC))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        with StreamBoard(PATTERN_THEN_REPL) as sb:
            sb.board.out.wait_for('drawn')
            with tempfile.TemporaryDirectory() as profile:
                driver = start_browser(profile)
                try:
                    driver.get(f'http://localhost:{server.server_address[1]}/vnc_lite.html'
                               f'?host=127.0.0.1&port={sb.port}&path=lk/display/&scale=false')
                    deadline = time.monotonic() + 30
                    while not driver.find_elements(By.CSS_SELECTOR, '#screen canvas'):
                        assert time.monotonic() < deadline, 'noVNC made no canvas'
                        time.sleep(0.2)
                    canvas = driver.find_element(By.CSS_SELECTOR, '#screen canvas')
                    wait_for_pattern(driver, canvas)
                    type_into_repl(sb, driver, canvas)
                finally:
                    driver.quit()
    finally:
        server.shutdown()
        server.server_close()


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS + ('chromium', 'chromedriver'))
