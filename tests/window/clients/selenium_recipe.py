#!/usr/bin/python3
"""Drives a VEK Shell app with stock Selenium (Debian's python3-selenium) and
WebKitWebDriver, as docs/testing.md shows. Prints one JSON line of what it saw.

    VEKSHELL_BINARY=/usr/bin/vekshell VEKSHELL_DATA_ROOT=/tmp/data ./selenium_recipe.py
"""

import json
import os

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

options = webdriver.WebKitGTKOptions()
options.binary_location = os.environ.get("VEKSHELL_BINARY", "/usr/bin/vekshell")
for argument in ["run", "--automation", "--data-root", os.environ["VEKSHELL_DATA_ROOT"]]:
    options.add_argument(argument)
# The shell names itself "vekshell"; Selenium's default browserName is "MiniBrowser".
options.set_capability("browserName", "vekshell")

# Selenium starts WebKitWebDriver from PATH (4.10 and later: pass service=Service(...) instead).
driver = webdriver.WebKitGTK(options=options)
try:
    wait = WebDriverWait(driver, 30)
    wait.until(lambda d: d.execute_script("return !!window.VekShell && document.readyState === 'complete'"))

    # A button of the page, as a user would press it.
    driver.find_element(By.ID, "run-share-canShare").click()
    output = driver.find_element(By.ID, "out-share-canShare")
    wait.until(lambda d: output.get_attribute("data-state") == "resolved")

    # A plugin call from a script: the callback is the last argument.
    read = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const fs = VekShell.plugins.Filesystem;
        fs.writeFile({path: 'recipe.txt', directory: 'DOCUMENTS', data: 'written by Selenium', encoding: 'utf8'})
          .then(() => fs.readFile({path: 'recipe.txt', directory: 'DOCUMENTS', encoding: 'utf8'}))
          .then((result) => done(result.data), (error) => done('failed: ' + error.message));""")

    print(json.dumps({"browserName": driver.capabilities.get("browserName"),
                      "canShare": json.loads(output.text), "read": read}))
finally:
    driver.quit()
