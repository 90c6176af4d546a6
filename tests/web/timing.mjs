// The page's time against sorvane-cli's on this machine: alternated runs,
// each timed by itself, medians with min and max. By default 256 MiB of
// linear PCM, one file; with BATCH=atrac3, eight files of 30 s of ATRAC3, the
// page with its workers against sorvane-cli -o with its default ones.
//   SORVANE_CLI=build/bench/src/cli/sorvane-cli RUNS=15 node tests/web/timing.mjs
//   SORVANE_CLI=build/bench/src/cli/sorvane-cli RUNS=15 BATCH=atrac3 node tests/web/timing.mjs
// (an optimised sorvane-cli: the tests' own is instrumented).
import {readFileSync, rmSync, writeFileSync} from 'node:fs';
import {spawnSync} from 'node:child_process';
import {join} from 'node:path';
import {addToPage, cli, fixtures, launchBrowser, openPage, rows, scratch, servePage, waitForRun,
        writeLinearPcmOma} from './support.mjs';

const work = scratch('timing');
const atrac3 = process.env.BATCH === 'atrac3';
let inputs;
if (atrac3) {
  // The sample's frames repeated to 30 s (it holds about 2 s), as bench/run makes its batches.
  const sample = readFileSync(join(fixtures, 'atrac3-untagged.oma'));
  const track = Buffer.concat([sample.subarray(0, 96), ...Array(15).fill(sample.subarray(96))]);
  inputs = Array.from({length: 8}, (_, i) => join(work, `track-${i}.oma`));
  for (const input of inputs) writeFileSync(input, track);
} else {
  inputs = [join(work, 'quarter.oma')];
  writeLinearPcmOma(inputs[0], 256 << 20);
}

const runs = Number(process.env.RUNS ?? 15);
const server = await servePage();
const browser = await launchBrowser('ja');
const {page} = await openPage(browser, server.url, {ownContext: false});
const cliTimes = [], pageTimes = [];
for (let run = 0; run < runs; ++run) {
  const output = join(work, 'cli-out');
  let started = process.hrtime.bigint();
  if (spawnSync(cli, ['--force', '-o', output, ...inputs]).status !== 0) throw new Error('sorvane-cli failed');
  cliTimes.push(Number(process.hrtime.bigint() - started) / 1e6);
  rmSync(output, {recursive: true});

  await addToPage(page, '#files', inputs);
  started = process.hrtime.bigint();
  await page.click('#convert');
  await waitForRun(page);
  pageTimes.push(Number(process.hrtime.bigint() - started) / 1e6);
  if ((await rows(page)).some((row) => row.state !== 'converted')) throw new Error('the page did not convert');
  await page.click('#clear');
}
const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
const shown = (times) => `median ${median(times).toFixed(0)} ms (${Math.min(...times).toFixed(0)}–${Math.max(...times).toFixed(0)})`;
const what = atrac3 ? '8 × 30 s of ATRAC3' : '256 MiB of linear PCM';
console.log(`${what}, ${runs} alternated runs: page ${shown(pageTimes)}, sorvane-cli ${shown(cliTimes)}: ` +
            `${(median(pageTimes) / median(cliTimes)).toFixed(2)} ×`);
await browser.close();
await server.close();
rmSync(work, {recursive: true, force: true});
