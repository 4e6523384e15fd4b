"""The file browser in a real browser: Debian's Chromium, headless, driven through chromedriver,
lists the drive, uploads a file, renames it and deletes it; each result is checked on the drive."""
import base64
import os
import shutil
import sys
import tempfile
import time

import drive
import runner
import web
from web import WebBoard

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None
    # python3-selenium is Debian's: another python3 first on the path does not see it.
    if os.path.exists('/usr/bin/python3') and os.path.realpath(sys.executable) != os.path.realpath('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)

CHROMIUM = shutil.which('chromium')
CHROMEDRIVER = shutil.which('chromedriver')


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--no-first-run', f'--user-data-dir={profile}'):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    # Every request carries the credentials, as a browser does once the user has logged in.
    credential = base64.b64encode((':' + web.PASSWORD).encode()).decode()
    driver.execute_cdp_cmd('Network.enable', {})
    driver.execute_cdp_cmd('Network.setExtraHTTPHeaders', {'headers': {'Authorization': 'Basic ' + credential}})
    return driver


def names_listed(driver):
    # Read in one script, since the page may redraw the list at any moment.
    return driver.execute_script('return [...document.querySelectorAll("#list tr")].map(r => r.dataset.name)')


def wait_listing(driver, check):
    WebDriverWait(driver, 30).until(lambda d: check(names_listed(d)))
    return names_listed(driver)


def test_file_browser():
    # The runner has checked for the browser and its driver; the Python side must be there too.
    assert webdriver is not None, 'python3-selenium is not installed (tools/deps.sh installs it)'
    profile = tempfile.mkdtemp(prefix='larkspur-chromium-')
    try:
        with WebBoard({'/lib/helper.py': 'x = 1\n'}, idle_ms=2000) as w:
            driver = start_browser(profile)
            try:
                driver.get(w.base + '/fs/')
                listed = wait_listing(driver, lambda n: 'code.py' in n)
                assert {'code.py', 'lib', 'settings.toml', 'sd'} <= set(listed), listed
                # Into a directory and back.
                driver.get(w.base + '/fs/#/lib/')
                wait_listing(driver, lambda n: 'helper.py' in n)
                driver.get(w.base + '/fs/#/')
                wait_listing(driver, lambda n: 'code.py' in n)
                # Upload.
                upload = os.path.join(w.drive.dir.name, 'from browser.txt')
                content = b'uploaded by a browser\n' * 50
                with open(upload, 'wb') as f:
                    f.write(content)
                driver.find_element(By.ID, 'files').send_keys(upload)
                driver.find_element(By.ID, 'upload').click()
                wait_listing(driver, lambda n: 'from browser.txt' in n)
                assert w.curl(path='/fs/from%20browser.txt')[2] == content
                # Rename, answering the page's prompt.
                driver.find_element(By.CSS_SELECTOR, 'button[title="rename from browser.txt"]').click()
                WebDriverWait(driver, 10).until(expected_conditions.alert_is_present())
                alert = driver.switch_to.alert
                alert.send_keys('renamed.txt')
                alert.accept()
                listed = wait_listing(driver, lambda n: 'renamed.txt' in n)
                assert 'from browser.txt' not in listed, listed
                # A second file is deleted, confirming the page's question.
                driver.find_element(By.ID, 'dirname').send_keys('made here')
                driver.find_element(By.ID, 'mkdir').click()
                wait_listing(driver, lambda n: 'made here' in n)
                driver.find_element(By.CSS_SELECTOR, 'button[title="delete made here"]').click()
                WebDriverWait(driver, 10).until(expected_conditions.alert_is_present())
                driver.switch_to.alert.accept()
                wait_listing(driver, lambda n: 'made here' not in n and 'renamed.txt' in n)
                assert driver.find_element(By.ID, 'status').text == '', driver.find_element(By.ID, 'status').text
                # The editor loads and saves a file.
                driver.get(w.base + '/edit/#/renamed.txt')
                text = driver.find_element(By.ID, 'text')
                WebDriverWait(driver, 10).until(lambda d: text.get_attribute('value') == content.decode())
                text.clear()
                text.send_keys('edited\n')
                driver.find_element(By.ID, 'save').click()
                WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, 'status').text == 'saved')
            finally:
                driver.quit()
            w.stop()
        assert w.drive.get('/renamed.txt') == b'edited\n'
        assert w.drive.get('/from browser.txt') is None
        assert w.drive.get('/made here/') is None
    finally:
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS + ('curl', 'chromium', 'chromedriver'))
