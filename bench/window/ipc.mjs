// Round trips of the page's message channel in the real window (Xvfb + WebKitWebDriver):
// the median of a small call, and of a 6 MB argument page -> host. Baseline: the same
// 6 MB body POSTed by the page to a bare Node HTTP server on loopback.
//   node bench/window/ipc.mjs        (TRIMLARK_EXE picks the editor, as for tests/window)
import { createServer } from 'node:http';
import { startDisplay, startDriver, tempDir } from '../../tests/window/lib.mjs';

const display = await startDisplay({ windowManager: false });
const driver = await startDriver(display.env({ XDG_DATA_HOME: tempDir('trimlark-bench-') }));
const sink = createServer((req, res) => {
  req.on('data', () => {});
  req.on('end', () => {
    res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain' });
    res.end('ok');
  });
});
await new Promise((r) => sink.listen(0, '127.0.0.1', r));
const port = sink.address().port;
try {
  const session = await driver.session();
  await session.setTimeouts(600000);
  const r = await session.executeAsync(`
    const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
    const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
    const inv = window.__TRIMLARK__.invoke;
    for (let i = 0; i < 50; i++) await inv('plugin:app|version', {});
    const small = [];
    const t = performance.now();
    for (let i = 0; i < 1000; i++) { const t0 = performance.now(); await inv('plugin:app|version', {}); small.push(performance.now() - t0); }
    const smallTotal = performance.now() - t;
    // Base64-like text, as an exported PNG frame.
    const big = 'QUJD'.repeat(6 * 1024 * 1024 / 4);
    const bulk = [], bare = [];
    for (let i = 0; i < 12; i++) {
      let t0 = performance.now();
      await inv('bench_sink_not_a_command', { projectPath: '/tmp', frameIndex: i, pngBase64: big }).catch(() => {});
      bulk.push(performance.now() - t0);
      t0 = performance.now();
      await fetch('http://127.0.0.1:${port}/', { method: 'POST', body: big }).then((r) => r.text());
      bare.push(performance.now() - t0);
    }
    // Where a bulk call's time goes: the page's checks and body, the body as text or as bytes
    // to the page origin, and the same bodies to the bare server.
    const parts = {};
    const time = async (name, fn) => {
      const xs = [];
      for (let i = 0; i < 8; i++) { const t0 = performance.now(); await fn(); xs.push(performance.now() - t0); }
      parts[name] = median(xs.slice(2));
    };
    const header = JSON.stringify({ cmd: 'bench_sink_not_a_command', args: { projectPath: '/tmp', frameIndex: 1 }, parts: [['pngBase64', big.length]] }) + '\\n';
    await time('ascii check', () => /^[\\x00-\\x7f]*$/.test(big + ''));
    const bytes = new TextEncoder().encode(header + big);
    await time('encode to bytes', () => new TextEncoder().encode(header + big));
    await time('origin, text body', () => fetch('trimlark://localhost/__ipc', { method: 'POST', body: header + big }).then((r) => r.text()));
    await time('origin, bytes body', () => fetch('trimlark://localhost/__ipc', { method: 'POST', body: bytes }).then((r) => r.text()));
    await time('bare, bytes body', () => fetch('http://127.0.0.1:${port}/', { method: 'POST', body: bytes }).then((r) => r.text()));
    return { parts, smallMedian: median(small), smallMean: smallTotal / 1000, bulkMedian: median(bulk.slice(2)), bareMedian: median(bare.slice(2)), bulkMean: mean(bulk.slice(2)) };`);
  console.log(`small call: median ${r.smallMedian.toFixed(2)} ms, mean ${r.smallMean.toFixed(3)} ms (target <= 1 ms median)`);
  console.log(`6 MB argument page->host: median ${r.bulkMedian.toFixed(1)} ms (target <= 60 ms); bare loopback POST ${r.bareMedian.toFixed(1)} ms; ratio ${(r.bulkMedian / r.bareMedian).toFixed(2)}x`);
  for (const [k, v] of Object.entries(r.parts)) console.log(`  ${k.padEnd(20)} ${v.toFixed(1)} ms`);
  await session.close();
} catch (e) {
  console.error(e);
  process.exitCode = 1;
} finally {
  sink.close();
  await driver.stop();
  await display.stop();
  process.exit(process.exitCode ?? 0);
}
