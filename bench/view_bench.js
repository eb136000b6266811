// The web view in headless Chromium: the first draw of a 500 000-point trace, a zoom
// redraw, and the live updates a page draws per second with the scope on the virtual
// clock. node bench/view_bench.js KVX; each figure the best and the median of its
// rounds, beside its aim.
'use strict';

const path = require('node:path');
const kit = require('../tests/browser/kit');

const [kvx] = process.argv.slice(2);
const rounds = 5;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(check) {
  const start = Date.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() - start > 30000) throw new Error('waited in vain');
    await sleep(5);
  }
}

const post = (page, where, body) => page.evaluate((where, body) => fetch(where, {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
}).then((r) => r.status), where, body);
const probe = (page) => page.evaluate(() => ({ ...window.kvxView }));

function report(name, values, unit, aim, better) {
  const sorted = [...values].sort((a, b) => a - b);
  const best = better === 'lower' ? sorted[0] : sorted[sorted.length - 1];
  const median = sorted[Math.floor(sorted.length / 2)];
  const ratio = better === 'lower' ? best / aim : aim / best;
  console.log(`${name.padEnd(42)} best ${best.toFixed(1).padStart(7)} ${unit}  median ${median.toFixed(1).padStart(7)} ${unit}` +
    `  aim ${better === 'lower' ? '<' : '>='} ${aim} ${unit}  best/aim ${ratio.toFixed(2)}`);
}

async function main() {
  const chromium = kit.findChromium();
  if (!chromium) throw new Error('no chromium on PATH and no KVX_CHROMIUM');
  const folder = kit.freshFolder('kvx-view-bench');
  const browser = await kit.startBrowser(chromium, path.join(folder, 'profile'));
  const results = { loaded: [], first: [], zoom: [], zoomPoints: [], live: [], liveLong: [] };
  try {
    for (const [points, liveKey] of [[500000, 'liveLong'], [1000, 'live']]) {
      const view = await kit.startView(kvx, ['--sim-time', 'virtual', '--sim', 'record-length=' + points], [], folder);
      try {
        const page = await browser.newPage();
        await page.setViewport({ width: 1280, height: 820 });
        await page.goto(view.url);
        await page.waitForSelector('#sources input');
        await post(page, '/api/single', { sources: ['CH1'] });
        await until(() => probe(page).then((p) => p.draws >= 1));
        if (points === 500000) {
          // The first draw of the trace in a page opened anew: its fetch, decoding and
          // drawing, and the whole time from the start of the page's load.
          for (let round = 0; round < rounds; round++) {
            await page.reload();
            await until(() => probe(page).then((p) => p.draws >= 1));
            const drawn = await probe(page);
            results.first.push(drawn.firstDrawMs);
            results.loaded.push(drawn.firstDrawSinceLoadMs);
          }
          // A zoom into a tenth of the record (50 000 points, reduced per column) and
          // into 1000 points (point for point).
          for (let round = 0; round < rounds; round++) {
            for (const [span, key] of [[0.1, 'zoom'], [0.002, 'zoomPoints']]) {
              const draws = (await probe(page)).draws;
              await page.evaluate((span) => window.kvxView.zoomTo([0.3 * 5, (0.3 + span) * 5]), span);
              await until(() => probe(page).then((p) => p.draws > draws));
              results[key].push((await probe(page)).lastDrawMs);
              const back = (await probe(page)).draws;
              await page.evaluate(() => window.kvxView.zoomTo(null));
              await until(() => probe(page).then((p) => p.draws > back));
            }
          }
        }
        // Live: Run for two seconds, the draws counted.
        for (let round = 0; round < rounds; round++) {
          const before = (await probe(page)).draws;
          const start = Date.now();
          await post(page, '/api/run', { sources: ['CH1'] });
          await sleep(2000);
          const drawn = (await probe(page)).draws - before;
          const seconds = (Date.now() - start) / 1000;
          await post(page, '/api/stop', {});
          await sleep(100);
          results[liveKey].push(drawn / seconds);
        }
        await page.close();
      } finally {
        await kit.stopView(view);
      }
    }
  } finally {
    await browser.close();
  }
  console.log(`kvx view in ${chromium}, ${rounds} rounds each`);
  report('first draw, 500 000 points', results.first, 'ms', 200, 'lower');
  report('page load to first draw, 500 000 points', results.loaded, 'ms', 200, 'lower');
  report('zoom redraw, 50 000 of 500 000 points', results.zoom, 'ms', 50, 'lower');
  report('zoom redraw, 1000 of 500 000 points', results.zoomPoints, 'ms', 50, 'lower');
  report('live draws per second, 1000 points', results.live, '/s', 20, 'higher');
  report('live draws per second, 500 000 points', results.liveLong, '/s', 20, 'higher');
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
