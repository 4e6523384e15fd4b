"""The serial console page in a real browser (Debian's Chromium, headless, through chromedriver):
typing at the REPL, Ctrl-C, a 100-line paste in paste mode, 1 MB of output, the title on the
status line, reconnection after a reload, and another client taking the console over."""
import shutil
import tempfile
import time

import drive
import runner
# The browser set-up is shared with the file browser's test (which also finds Debian's selenium).
from test_web_browser import start_browser
import web
from web import WebBoard
from wsclient import Client

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait


def text(driver):
    return driver.execute_script('return document.getElementById("term").textContent')


def wait_text(driver, predicate, timeout=60):
    try:
        WebDriverWait(driver, timeout, poll_frequency=0.1).until(lambda d: predicate(text(d)))
    except Exception:
        raise AssertionError('not shown; the page ends with ' + repr(text(driver)[-600:])) from None
    return text(driver)


def wait_status(driver, wanted, timeout=30):
    WebDriverWait(driver, timeout).until(lambda d: d.find_element(By.ID, 'status').text.startswith(wanted))


def type_keys(driver, *keys):
    driver.find_element(By.ID, 'term').send_keys(*keys)


def ctrl(driver, key):
    ActionChains(driver).key_down(Keys.CONTROL).send_keys(key).key_up(Keys.CONTROL).perform()


def paste(driver, content):
    driver.execute_script('''
        const data = new DataTransfer();
        data.setData("text/plain", arguments[0]);
        document.getElementById("term").dispatchEvent(
            new ClipboardEvent("paste", {clipboardData: data, bubbles: true, cancelable: true}));''', content)


def open_repl(driver, base):
    driver.get(base + '/lk/serial/')
    wait_status(driver, 'connected')
    type_keys(driver, Keys.ENTER)
    wait_text(driver, lambda t: t.endswith('>>> '))


def check_typing_and_title(driver):
    at = len(text(driver))
    type_keys(driver, 'print(6*7)', Keys.ENTER)
    wait_text(driver, lambda t: '>>> print(6*7)\n42\n>>> ' in t[at - 4:])
    title = driver.find_element(By.ID, 'title').text
    assert 'REPL' in title and '11.0.0-alpha.3' in title and '127.0.0.1' in title, title
    t = text(driver)
    assert '\x1b' not in t and ']0;' not in t and '11.0.0-alpha.3' not in t.split('\n', 2)[-1], t[-300:]
    # The line editor's own moves: a typo mended with Backspace and the arrow keys.
    at = len(text(driver))
    type_keys(driver, 'print(6*8', Keys.BACKSPACE, '9)', Keys.ARROW_LEFT, '+1', Keys.ENTER)
    wait_text(driver, lambda t: '\n55\n>>> ' in t[at:])


def check_copy(driver):
    # With text selected, Ctrl-C copies instead of cancelling the line being typed.
    at = len(text(driver))
    type_keys(driver, 'print(5)')
    wait_text(driver, lambda t: t.endswith('>>> print(5)'))
    driver.execute_script('getSelection().selectAllChildren(document.getElementById("term"))')
    ctrl(driver, 'c')
    driver.execute_script('getSelection().removeAllRanges()')
    type_keys(driver, Keys.ENTER)
    wait_text(driver, lambda t: '>>> print(5)\n5\n>>> ' in t[at - 4:])


def check_interrupt(driver):
    at = len(text(driver))
    # The loop says when it runs, so that Ctrl-C is sent while the program is watching for it.
    type_keys(driver, "for i in range(10**9): x = i == 0 and print('spinning')", Keys.ENTER, Keys.ENTER)
    wait_text(driver, lambda t: '\nspinning\n' in t[at:])
    ctrl(driver, 'c')
    t = wait_text(driver, lambda t: 'KeyboardInterrupt' in t[at:] and t.endswith('>>> '))
    # Raised inside the running loop, not a line cancelled at the prompt.
    assert 'Traceback (most recent call last)' in t[at:], t[at:]
    at = len(t)
    type_keys(driver, 'print(1+1)', Keys.ENTER)
    wait_text(driver, lambda t: '\n2\n>>> ' in t[at:])


def check_paste_mode(driver):
    lines = ['total = 0'] + [f'total += {i} * {i % 7}' for i in range(1, 99)] + ['print("pasted", total)']
    assert len(lines) == 100
    expected = sum(i * (i % 7) for i in range(1, 99))
    at = len(text(driver))
    ctrl(driver, 'e')
    wait_text(driver, lambda t: 'paste mode' in t[at:])
    paste(driver, '\n'.join(lines) + '\n')
    wait_text(driver, lambda t: 'print("pasted", total)' in t[at:])
    ctrl(driver, 'd')
    t = wait_text(driver, lambda t: f'\npasted {expected}\n>>> ' in t[at:])
    assert 'Error' not in t[at:], t[at:]


def check_big_output(driver):
    at = len(text(driver))
    type_keys(driver, 'for i in range(16384): print("%06d" % i, "x" * 55)', Keys.ENTER, Keys.ENTER)
    last = '016383 ' + 'x' * 55 + '\n>>> '
    t = wait_text(driver, lambda t: t.endswith(last), timeout=120)
    expected = ''.join('%06d %s\n' % (i, 'x' * 55) for i in range(16384))
    assert len(expected) + 16384 == 1 << 20  # each line is 64 bytes with the board's CR LF
    body = t[at:]
    start = body.index('000000 ')
    assert body[start:] == expected + '>>> ', 'output lost or out of order'


def check_reload_and_take_over(driver, w):
    driver.refresh()
    open_repl(driver, w.base)
    at = len(text(driver))
    type_keys(driver, 'print(3*4)', Keys.ENTER)
    wait_text(driver, lambda t: '\n12\n>>> ' in t[at:])
    # Another client takes the console; the page says so and leaves it alone.
    other = Client(w.port, web.PASSWORD)
    wait_status(driver, 'another page took over')
    time.sleep(2)
    assert driver.find_element(By.ID, 'status').text.startswith('another page took over')
    other.send_text('print(2*2)\r')
    other.read_output('\r\n4\r\n>>> ')
    # A reload takes it back.
    driver.refresh()
    open_repl(driver, w.base)
    assert other.next_control() == (8, b'\x0f\xa0')
    other.close()


def test_serial_page():
    profile = tempfile.mkdtemp(prefix='larkspur-chromium-')
    try:
        with WebBoard() as w:
            driver = start_browser(profile)
            try:
                open_repl(driver, w.base)
                for check in (check_typing_and_title, check_copy, check_interrupt, check_paste_mode, check_big_output):
                    started = time.monotonic()
                    check(driver)
                    print(f'{check.__name__}: {time.monotonic() - started:.1f} s')
                check_reload_and_take_over(driver, w)
            finally:
                driver.quit()
            w.stop()
    finally:
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS + ('curl', 'chromium', 'chromedriver'))
