// A large file through the page: 1 GiB of linear PCM converts, the browser
// holding neither the input nor the output in memory, into the bytes
// sorvane-cli writes.
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import {rmSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, test} from 'node:test';
import {addToPage, cli, download, launchBrowser, openPage, rows, scratch, servePage, sha256Of, waitForRun,
        writeLinearPcmOma} from './support.mjs';

const work = scratch('large');

after(() => rmSync(work, {recursive: true, force: true}));

// The resident memory of the browser and every process it started, in bytes.
export function browserMemory(pid) {
  const table = execFileSync('ps', ['-eo', 'pid=,ppid=,rss='], {encoding: 'utf8'}).trim().split('\n')
    .map((line) => line.trim().split(/\s+/).map(Number));
  const family = new Set([pid]);
  for (let grown = true; grown;) {
    grown = false;
    for (const [child, parent] of table)
      if (family.has(parent) && !family.has(child)) family.add(child), grown = true;
  }
  return table.filter(([child]) => family.has(child)).reduce((sum, [, , rss]) => sum + rss * 1024, 0);
}

let server, browser;
before(async () => {
  server = await servePage();
  browser = await launchBrowser('ja');
});
after(async () => {
  await browser.close();
  await server.close();
});

test('converts 1 GiB of linear PCM without holding it in memory', async () => {
  const input = join(work, 'large.oma');
  writeLinearPcmOma(input, 1 << 30);
  const expected = join(work, 'large-cli.wav');
  assert.equal(spawnSync(cli, [input, expected]).status, 0);

  const {page, downloads, errors} = await openPage(browser, server.url, {ownContext: false});
  // The converter is started (its formats came in): the wait below is the conversion's alone.
  await page.waitForFunction(() => document.querySelectorAll('#format option').length > 1);
  await addToPage(page, '#files', [input]);
  const before = browserMemory(browser.process().pid);
  let peak = before;
  const sampler = setInterval(() => { peak = Math.max(peak, browserMemory(browser.process().pid)); }, 100);
  await page.click('#convert');
  await waitForRun(page, 600000).finally(() => clearInterval(sampler));
  assert.deepEqual(errors, []);
  assert.equal((await rows(page))[0].state, 'converted');
  // The browser's processes grew by less than the file: no copy of the input or the
  // output was held (what grows is the read slices' garbage, collected as the browser
  // sees fit: a few hundred MiB, whatever the file's size).
  const grown = peak - before;
  console.log(`browser memory: ${(before / 2 ** 20).toFixed(0)} MiB before, ${(peak / 2 ** 20).toFixed(0)} MiB at most (+${(grown / 2 ** 20).toFixed(0)} MiB)`);
  assert.ok(grown < 1024 * 2 ** 20, `the browser grew by ${grown / 2 ** 20} MiB converting 1 GiB`);

  const made = await download(page, downloads, '#rows a[download]', 'large.wav');
  assert.equal(await sha256Of(made), await sha256Of(expected));
  rmSync(downloads, {recursive: true, force: true});
});
