// kvx view in headless Chromium, as a person uses it, against the simulated scope on
// the virtual clock: node view_test.js KVX BUILD_FOLDER. Exits 77 (skipped) when
// there is no Chromium to run, 1 when a case failed.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const kit = require('./kit');

const [kvx, buildFolder] = process.argv.slice(2);
const chromium = kit.findChromium();
if (!chromium) {
  console.log('skipped: no chromium on PATH and no KVX_CHROMIUM');
  process.exit(77);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Until `check` gives something true, within five seconds.
async function until(what, check, detail) {
  const start = Date.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() - start > 5000) throw new Error('waited in vain for ' + what + (detail ? ': ' + (await detail()) : ''));
    await sleep(20);
  }
}

async function canvasPixels(page) {
  return page.$eval('#plot canvas', (canvas) => canvas.toDataURL());
}

async function state(page) {
  return page.evaluate(() => fetch('/api/state').then((r) => r.json()));
}

async function captureOnce(page, sources) {
  await page.$$eval('#sources input', (boxes, wanted) => boxes.forEach((box) => {
    if (box.checked !== wanted.includes(box.value)) box.click();
  }), sources);
  const before = (await state(page)).traces.map((t) => t.version).join();
  await page.click('#single');
  await until('the capture', async () => {
    const now = await state(page);
    return !now.running && now.traces.map((t) => t.version).join() !== before;
  }, async () => JSON.stringify(await state(page)) + ' ' + (await page.$eval('#messages', (e) => e.textContent)) +
    ' sources ' + (await page.$$eval('#sources input:checked', (boxes) => boxes.map((b) => b.value).join())));
  await until('the draw', () => page.evaluate(() => !window.kvxView.busy));
  await sleep(100);
}

async function main() {
  const folder = kit.freshFolder('kvx-browser');
  const downloads = path.join(folder, 'downloads');
  fs.mkdirSync(downloads);
  const view = await kit.startView(kvx, ['--sim-time', 'virtual'], [], folder);
  const browser = await kit.startBrowser(chromium, path.join(folder, 'profile'));
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 820 });
  const consoleErrors = [];
  page.on('console', (message) => { if (message.type() === 'error') consoleErrors.push(message.text()); });
  page.on('pageerror', (error) => consoleErrors.push(error.message));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });

  const results = [];
  async function test(name, body) {
    try {
      await body();
      results.push([name, null]);
      console.log('ok - ' + name);
    } catch (error) {
      results.push([name, error]);
      console.log('FAIL - ' + name + ': ' + (error.stack || error));
    }
  }

  try {
    await test('the page loads with no console error', async () => {
      await page.goto(view.url);
      assert.equal(new URL(page.url()).search, '', 'the token left the address bar');
      await page.waitForSelector('#sources input');
      await sleep(200);
      assert.deepEqual(consoleErrors, []);
      assert.match(await page.$eval('#scope', (e) => e.textContent), /kvx910 at GPIB0::1/);
    });

    let firstPixels = null;
    await test('Run draws CH1: the legend names it and the plot changes as it comes', async () => {
      await page.click('#run');
      await until('CH1 in the legend', () => page.evaluate(() => [...document.querySelectorAll('.u-legend th')].some((e) => e.textContent.includes('CH1'))));
      await until('captures counted', async () => /^\d+ captures, /.test(await page.$eval('#count', (e) => e.textContent)));
      await page.click('#stop');
      await until('the stop', async () => !(await state(page)).running);
      firstPixels = await canvasPixels(page);
      const blank = await page.evaluate(() => { const c = document.createElement('canvas'); const p = document.querySelector('#plot canvas'); c.width = p.width; c.height = p.height; return c.toDataURL(); });
      assert.notEqual(firstPixels, blank);
      assert.equal(await page.$eval('#plotline', (e) => e.textContent), 'kvx910 · CH1 (source CH1): 500 us/div, 500 mV/div');
      const measured = await page.$$eval('#measurements tbody tr', (trs) => Object.fromEntries(trs.map((tr) => [tr.dataset.measure, tr.cells[1].textContent])));
      assert.equal(measured.maximum, '1.5 V');
      assert.equal(measured.minimum, '-1.5 V');
      assert.equal(measured.peak_to_peak, '3 V');
      assert.equal(measured.rms, '1.06 V');
      assert.equal(measured.frequency, '1 kHz');
    });

    await test('the time labels leave room between them, on every division or on round multiples of it', async () => {
      const labels = await page.evaluate(() => window.kvxView.timeLabels);
      const width = await page.evaluate(() => window.kvxView.plotWidth());
      assert.ok(labels.length >= 4 && labels.length * 60 <= width, JSON.stringify([width, labels]));
      assert.deepEqual(labels.slice(0, 3), ['0 s', '1 ms', '2 ms']);
    });

    await test('a zoom by dragging changes the time axis, a pan moves it, and Whole record brings it back', async () => {
      const before = await page.evaluate(() => window.kvxView.xRange());
      const box = await (await page.$('#plot .u-over')).boundingBox();
      await page.mouse.move(box.x + box.width * 0.25, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.5, box.y + box.height / 2, { steps: 5 });
      await page.mouse.up();
      const after = await until('the zoom', async () => {
        const range = await page.evaluate(() => window.kvxView.xRange());
        return range[1] - range[0] < (before[1] - before[0]) / 2 ? range : null;
      });
      assert.ok(after[0] > before[0] && after[1] < before[1], JSON.stringify([before, after]));
      await page.click('#pan-right');
      const panned = await until('the pan', async () => {
        const range = await page.evaluate(() => window.kvxView.xRange());
        return range[0] > after[0] + 1e-9 ? range : null;
      });
      assert.ok(Math.abs((panned[1] - panned[0]) - (after[1] - after[0])) < 1e-9, 'a pan keeps the span');
      await page.click('#whole');
      await until('the whole record', async () => {
        const range = await page.evaluate(() => window.kvxView.xRange());
        return Math.abs(range[1] - before[1]) < 1e-9;
      });
    });

    await test('the cursors show the time and voltage between them as set', async () => {
      for (const [id, text] of [['t1', '1 ms'], ['t2', '3.5ms'], ['v1', '-0.5'], ['v2', '1 V']]) {
        await page.$eval('#' + id, (input, value) => { input.value = value; input.dispatchEvent(new Event('change')); }, text);
      }
      assert.equal(await page.$eval('#dt', (e) => e.textContent), '2.5 ms');
      assert.equal(await page.$eval('#inv-dt', (e) => e.textContent), '400 Hz');
      assert.equal(await page.$eval('#dv', (e) => e.textContent), '1.5 V');
    });

    await test('a downloaded ISF is the file that kvx acquire writes for the same acquisition', async () => {
      await page.select('#selected', String((await state(page)).traces[0].id));
      await page.click('#save-isf');
      const downloaded = path.join(downloads, 'ch1.isf');
      await until('the download', () => fs.existsSync(downloaded) && fs.statSync(downloaded).size > 0);
      const written = path.join(folder, 'acquired.isf');
      execFileSync(kvx, ['--sim-time', 'virtual', '--state-dir', path.join(folder, 'state2'), 'acquire', 'CH1', '-o', written]);
      assert.ok(fs.readFileSync(downloaded).equals(fs.readFileSync(written)), 'the bytes differ');
    });

    // Found and clicked in one step: the form is drawn anew whenever the dialog changes.
    const clickIn = (selector, name) => page.evaluate((selector, name) => {
      const found = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim().toLowerCase() === name.toLowerCase());
      if (found) (found.querySelector('input') || found).click();
      return !!found;
    }, selector, name);

    async function openSend(traceName) {
      const id = (await state(page)).traces.find((t) => t.name === traceName).id;
      await page.select('#selected', String(id));
      await page.click('#send');
      await page.waitForSelector('#dialog-layer:not([hidden])');
      assert.match(await page.$eval('#dialog .caption', (e) => e.textContent), /Send/i);
    }

    async function sendTo(traceName, reference) {
      await openSend(traceName);
      await until('the ' + reference + ' button', () => clickIn('#dialog label', reference));
      await until(reference + ' checked', () => page.evaluate((name) => {
        const label = [...document.querySelectorAll('#dialog label')].find((l) => l.textContent.trim() === name);
        return label && label.querySelector('input').checked;
      }, reference));
      assert.ok(await clickIn('#dialog button', 'OK'));
      await page.waitForSelector('#dialog-layer[hidden]');
      await until('the send', () => page.evaluate((name) => [...document.querySelectorAll('#messages li')].some((li) => li.textContent === name + ' sent to the scope'), traceName));
      await until(reference + ' offered', () => page.evaluate((name) => {
        const box = [...document.querySelectorAll('#sources input')].find((b) => b.value === name);
        return box && !box.disabled;
      }, reference));
    }

    await test('a Send dialog answered in the page puts the waveform in the reference', async () => {
      await sendTo('CH1', 'REF1');
      await captureOnce(page, ['REF1']);
      const levels = await page.evaluate(async () => {
        const s = await fetch('/api/state').then((r) => r.json());
        const get = (name) => fetch('/api/traces/' + s.traces.find((t) => t.name === name).id + '/levels?columns=5000')
          .then((r) => r.arrayBuffer()).then((b) => Array.from(new Int32Array(b, 64)));
        return [await get('CH1'), await get('REF1')];
      });
      assert.equal(levels[1].length, 1000);
      assert.deepEqual(levels[1], levels[0]);
    });

    await test('a message box of the Send dialog is answered in the page, and Cancel cancels the send', async () => {
      await openSend('CH1');
      await page.$eval('#dialog input[type=text]', (edit) => { edit.value = 'soon'; edit.dispatchEvent(new Event('change')); });
      await until('the edit typed', () => page.evaluate(() => document.querySelector('#dialog input[type=text]').value === 'soon'));
      assert.ok(await clickIn('#dialog button', 'OK'));
      await page.waitForSelector('#box-layer:not([hidden])');
      assert.match(await page.$eval('#box p', (e) => e.textContent), /number/i);
      assert.ok(await clickIn('#box button', 'OK'));
      await page.waitForSelector('#box-layer[hidden]');
      assert.equal(await page.$eval('#dialog-layer', (e) => e.hidden), false, 'the dialog stays open after the box');
      assert.ok(await clickIn('#dialog button', 'Cancel'));
      await page.waitForSelector('#dialog-layer[hidden]');
      await until('the cancel said', () => page.evaluate(() => [...document.querySelectorAll('#messages li')].some((li) => li.textContent === 'the send of CH1 was cancelled')));
      // A page that comes afterwards is shown no dialog.
      await page.reload();
      await page.waitForSelector('#sources input');
      await sleep(200);
      assert.equal(await page.$eval('#dialog-layer', (e) => e.hidden), true);
      assert.equal(await page.$eval('#box-layer', (e) => e.hidden), true);
    });

    await test('the plot changes between two acquisitions of a changing signal', async () => {
      // REF1 holds CH1's sine, then CH2's square: the same source, another signal.
      await captureOnce(page, ['CH2']);
      await captureOnce(page, ['REF1']);
      const sine = await canvasPixels(page);
      await sendTo('CH2', 'REF1');
      await captureOnce(page, ['REF1']);
      const square = await canvasPixels(page);
      assert.notEqual(square, sine);
    });

    await test('a file chosen in the page is uploaded and drawn beside the others', async () => {
      const table = path.join(folder, 'sine.csv');
      execFileSync(kvx, ['--sim-time', 'virtual', '--state-dir', path.join(folder, 'state3'), 'acquire', 'CH1', '-o',
        path.join(folder, 'sine.isf'), '--csv', table]);
      const chooser = await page.$('#open');
      await chooser.uploadFile(table);
      await until('the table in the legend', () => page.evaluate(() => [...document.querySelectorAll('.u-legend th')].some((e) => e.textContent.includes('sine'))));
      const traces = (await state(page)).traces.map((t) => t.source);
      assert.ok(traces.includes('sine.csv'), traces.join());
    });

    await test('the plot downloads as a PNG picture', async () => {
      await page.click('#save-png');
      const name = (await page.$eval('#selected', (s) => s.selectedOptions[0].text)).toLowerCase() + '.png';
      const picture = path.join(downloads, name);
      await until('the picture', () => fs.existsSync(picture) && fs.statSync(picture).size > 0);
      assert.equal(fs.readFileSync(picture).subarray(1, 4).toString(), 'PNG');
    });

    await test('a screenshot of the page is kept in the build folder', async () => {
      const shot = path.join(buildFolder, 'view-screenshot.png');
      await page.screenshot({ path: shot });
      assert.ok(fs.statSync(shot).size > 10000);
    });

    await test('no console error along the way', async () => assert.deepEqual(consoleErrors, []));
  } finally {
    await browser.close();
    assert.equal(await kit.stopView(view), 0, 'kvx view ended by SIGTERM with 0');
  }

  // A driver error, in a second view whose scope sends no curve.
  const failing = await kit.startView(kvx, ['--sim-time', 'virtual', '--sim', 'no-reply=CURVE?'], [], folder);
  const second = await kit.startBrowser(chromium, path.join(folder, 'profile2'));
  try {
    await test('a driver error is shown in the page, and the server goes on', async () => {
      const page2 = await second.newPage();
      await page2.goto(failing.url);
      await page2.waitForSelector('#sources input');
      await page2.click('#single');
      const shown = await until('the error', () => page2.evaluate(() =>
        [...document.querySelectorAll('#messages li.box, #messages li.trouble')].map((li) => li.textContent).join('\n')));
      assert.match(shown, /Error E\d+/);
      assert.equal(await page2.$eval('#run', (b) => b.disabled), false);
      assert.equal((await state(page2)).running, false);
    });
  } finally {
    await second.close();
    await kit.stopView(failing);
  }
  // The board's wait on the real clock, shown while it lasts.
  const realTime = await kit.startView(kvx, ['--sim', 'mode=envelope', '--sim', 'envelopes=10'], [], folder);
  const third = await kit.startBrowser(chromium, path.join(folder, 'profile3'));
  try {
    await test('the board wait on the real clock is shown as waiting', async () => {
      const page3 = await third.newPage();
      await page3.goto(realTime.url);
      await page3.waitForSelector('#sources input');
      assert.equal(await page3.$eval('#busy', (e) => e.hidden), true);
      await page3.click('#single');
      await until('the wait shown', () => page3.$eval('#busy', (e) => !e.hidden));
      await until('the capture', async () => (await state(page3)).captures === 1);
      await until('the wait over', () => page3.$eval('#busy', (e) => e.hidden));
      await until('one capture counted', async () => /^1 capture, /.test(await page3.$eval('#count', (e) => e.textContent)));
    });
    await test('an envelope is drawn as the band between its lower and upper trace', async () => {
      const [page3] = (await third.pages()).slice(-1);
      assert.equal((await state(page3)).traces[0].envelope, true);
      const legend = await page3.$$eval('.u-legend th', (cells) => cells.map((e) => e.textContent.trim()));
      assert.ok(legend.some((t) => t.startsWith('CH1 (low)')) && legend.some((t) => t.startsWith('CH1')), legend.join());
      assert.match(await page3.$eval('#plotline', (e) => e.textContent), /envelope/);
      const shot = await page3.$eval('#plot canvas', (canvas) => canvas.toDataURL());
      assert.ok(shot.length > 1000);
    });
  } finally {
    await third.close();
    await kit.stopView(realTime);
  }
  fs.rmSync(folder, { recursive: true, force: true });

  const failed = results.filter(([, error]) => error).length;
  console.log(results.length - failed + ' passed, ' + failed + ' failed');
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.log('FAIL - ' + (error.stack || error));
  console.log('0 passed, 1 failed');
  process.exit(1);
});
