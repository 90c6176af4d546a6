// The page's time against sorvane-cli's for 256 MiB of linear PCM, on this
// machine: alternated runs, each timed by itself, medians with min and max.
//   SORVANE_CLI=build/bench/src/cli/sorvane-cli RUNS=15 node tests/web/timing.mjs
// (an optimised sorvane-cli: the tests' own is instrumented).
import {rmSync} from 'node:fs';
import {spawnSync} from 'node:child_process';
import {join} from 'node:path';
import {addToPage, cli, launchBrowser, openPage, rows, scratch, servePage, waitForRun,
        writeLinearPcmOma} from './support.mjs';

const work = scratch('timing');
const input = join(work, 'quarter.oma');
writeLinearPcmOma(input, 256 << 20);

const runs = Number(process.env.RUNS ?? 15);
const server = await servePage();
const browser = await launchBrowser('ja');
const {page} = await openPage(browser, server.url, {ownContext: false});
const cliTimes = [], pageTimes = [];
for (let run = 0; run < runs; ++run) {
  const output = join(work, 'quarter-cli.wav');
  let started = process.hrtime.bigint();
  if (spawnSync(cli, ['--force', input, output]).status !== 0) throw new Error('sorvane-cli failed');
  cliTimes.push(Number(process.hrtime.bigint() - started) / 1e6);
  rmSync(output);

  await addToPage(page, '#files', [input]);
  started = process.hrtime.bigint();
  await page.click('#convert');
  await waitForRun(page);
  pageTimes.push(Number(process.hrtime.bigint() - started) / 1e6);
  if ((await rows(page))[0].state !== 'converted') throw new Error('the page did not convert');
  await page.click('#clear');
}
const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
const shown = (times) => `median ${median(times).toFixed(0)} ms (${Math.min(...times).toFixed(0)}–${Math.max(...times).toFixed(0)})`;
console.log(`256 MiB of linear PCM, ${runs} alternated runs: page ${shown(pageTimes)}, sorvane-cli ${shown(cliTimes)}: ` +
            `${(median(pageTimes) / median(cliTimes)).toFixed(2)} ×`);
await browser.close();
await server.close();
rmSync(work, {recursive: true, force: true});
