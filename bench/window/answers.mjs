// A small call's round trip in the real window (Xvfb + WebKitWebDriver) while 30 large answers
// are kept in flight (get_image_data of a 1.5 MB picture, a 2 MB data URL each), against the
// same call's idle median measured in the same run (target: at most 5 x).
//   node bench/window/answers.mjs        (TRIMLARK_EXE picks the editor, as for tests/window)
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, startDriver, tempDir } from '../../tests/window/lib.mjs';

const work = tempDir('trimlark-bench-');
const picture = join(work, 'big.jpg');
writeFileSync(picture, Buffer.alloc(1536 * 1024, 0x41));
const display = await startDisplay({ windowManager: false });
const driver = await startDriver(display.env({ XDG_DATA_HOME: tempDir('trimlark-bench-') }));
try {
  const session = await driver.session();
  await session.setTimeouts(600000);
  const r = await session.executeAsync(`
    const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
    const inv = window.__TRIMLARK__.invoke;
    // The clock is coarse: each sample is the mean of ten calls in a row.
    const small = async () => {
      const t0 = performance.now();
      for (let k = 0; k < 10; k++) await inv('get_system_gpus', {});
      return (performance.now() - t0) / 10;
    };
    for (let i = 0; i < 5; i++) await small();
    const idle = [];
    for (let i = 0; i < 40; i++) idle.push(await small());
    let loading = true, answered = 0;
    const big = async () => { while (loading) { await inv('get_image_data', { path: ${JSON.stringify(picture)} }); answered++; } };
    const load = Array.from({ length: 30 }, big);
    while (answered < 30) await new Promise((r) => setTimeout(r, 5));
    const loaded = [];
    for (let i = 0; i < 40; i++) { loaded.push(await small()); await new Promise((r) => setTimeout(r, 2)); }
    loading = false;
    await Promise.all(load);
    return { idle: median(idle), loaded: median(loaded), answered };`);
  console.log(`small call beside 30 large answers in flight (${r.answered} answered): idle ${r.idle.toFixed(2)} ms, loaded ${r.loaded.toFixed(2)} ms: ${(r.loaded / r.idle).toFixed(2)} x idle (target <= 5 x)`);
  await session.close();
} catch (e) {
  console.error(e);
} finally {
  await driver.stop();
  await display.stop();
  process.exit(0);
}
