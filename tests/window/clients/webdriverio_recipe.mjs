// Drives a VEK Shell app with WebdriverIO (npm) and WebKitWebDriver, as
// docs/testing.md shows. Prints one JSON line of what it saw.
//
//   VEKSHELL_BINARY=/usr/bin/vekshell VEKSHELL_DATA_ROOT=/tmp/data node webdriverio_recipe.mjs
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { remote } from 'webdriverio';

// A free loopback port for WebKitWebDriver.
const port = await new Promise((resolve) => {
  const server = createServer().listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});
const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=local'], { stdio: 'inherit' });

let browser;
try {
  browser = await remote({
    hostname: '127.0.0.1',
    port,
    logLevel: 'warn',
    connectionRetryCount: 2,
    capabilities: {
      // The shell names itself "vekshell".
      browserName: 'vekshell',
      // WebdriverIO 9 asks for WebDriver BiDi (webSocketUrl) unless told not
      // to; WebKitWebDriver speaks classic WebDriver.
      'wdio:enforceWebDriverClassic': true,
      'webkitgtk:browserOptions': {
        binary: process.env.VEKSHELL_BINARY ?? '/usr/bin/vekshell',
        args: ['run', '--automation', '--data-root', process.env.VEKSHELL_DATA_ROOT],
      },
    },
  });
  await browser.waitUntil(() => browser.execute(() => !!window.VekShell && document.readyState === 'complete'),
    { timeout: 30000 });

  // A button of the page, as a user would press it.
  await browser.$('#run-share-canShare').click();
  const output = browser.$('#out-share-canShare');
  await browser.waitUntil(async () => (await output.getAttribute('data-state')) === 'resolved', { timeout: 30000 });

  // A plugin call from a script: an async function's value comes back.
  const read = await browser.execute(async () => {
    const fs = window.VekShell.plugins.Filesystem;
    await fs.writeFile({ path: 'recipe.txt', directory: 'DOCUMENTS', data: 'written by WebdriverIO', encoding: 'utf8' });
    return (await fs.readFile({ path: 'recipe.txt', directory: 'DOCUMENTS', encoding: 'utf8' })).data;
  });

  console.log(JSON.stringify({
    browserName: browser.capabilities.browserName,
    canShare: JSON.parse(await output.getText()),
    read,
  }));
} finally {
  await browser?.deleteSession();
  driver.kill();
}
