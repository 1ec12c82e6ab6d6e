// The page of the Device example: window.VekShell is injected by the shell
// (types: device.d.ts over the shell's vekshell.d.ts).
const { Device } = VekShell.plugins;
const status = (text) => { document.getElementById('status').textContent = text; };

try {
  const info = await Device.getInfo();
  document.getElementById('info').textContent = JSON.stringify(info, null, 2);
} catch (error) {
  // error.code is "UNAVAILABLE" when the os-release file cannot be read.
  document.getElementById('info').textContent = `${error.code}: ${error.message}`;
}

await Device.addListener('clockStopped', ({ ticks }) => status(`The clock stopped after ${ticks} ticks`));

document.getElementById('watch').onclick = () => {
  const ticks = document.getElementById('ticks');
  ticks.replaceChildren();
  Device.watchClock({ count: 3, intervalMs: 500 }, (tick, error) => {
    if (error) {
      status(`${error.code}: ${error.message}`);
      return;
    }
    const item = document.createElement('li');
    item.textContent = `tick ${tick.tick} of ${tick.count}`;
    ticks.append(item);
  });
};
