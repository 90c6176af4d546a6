// What the page's tests share: the page served from build/web by a small
// server that notes every request, Debian's Chromium driven by puppeteer-core,
// downloads caught in a folder, and sorvane-cli's outputs to compare with.
import {spawnSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import {closeSync, createReadStream, existsSync, mkdtempSync, openSync, readdirSync, statSync, writeSync} from 'node:fs';
import {createServer} from 'node:http';
import {tmpdir} from 'node:os';
import {dirname, extname, join, normalize, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';
import puppeteer from 'puppeteer-core';
import assert from 'node:assert/strict';

export const projectRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const pageRoot = resolve(process.env.SORVANE_WEB ?? join(projectRoot, 'build/web'));
export const cli = resolve(process.env.SORVANE_CLI ?? join(projectRoot, 'build/test/src/cli/sorvane-cli'));
export const fixtures = join(projectRoot, 'tests/fixtures/oma');

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.json': 'application/json', '.svg': 'image/svg+xml', '.txt': 'text/plain; charset=utf-8', '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// Serves the built page on a port of loopback, but for the paths `missing` names;
// `requests` lists every path asked for.
export async function servePage({missing = []} = {}) {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    let path = decodeURIComponent(new URL(request.url, 'http://page').pathname);
    if (path.endsWith('/')) path += 'index.html';
    const file = normalize(join(pageRoot, path));
    if (!file.startsWith(pageRoot) || !existsSync(file) || !statSync(file).isFile() || missing.includes(path)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': kTypes[extname(file)] ?? 'application/octet-stream'});
    createReadStream(file).pipe(response);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {url, requests, close: () => new Promise((done) => { server.close(done); server.closeAllConnections(); })};
}

// Debian's Chromium, headless; `language` as the browser's language ("ja", "en-US").
export async function launchBrowser(language) {
  return puppeteer.launch({
    executablePath: process.env.SORVANE_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', `--accept-lang=${language}`, '--disable-gpu'],
    // Each wait has a time of its own (a large file's is minutes): a command to
    // the browser is not cut short at puppeteer's default of 180 s, which ended
    // a slower machine's wait with no more than "Waiting failed".
    protocolTimeout: 0,
  });
}

// A page of `browser` at `url`, ready (its worker started), downloads going to a folder of its own.
// Each page in a context of its own: no language remembered, no files kept from another.
// Such a context keeps its private file system in memory, as a private window does; a
// page that writes large outputs takes the browser's default one, whose files are on disk.
// With `cores`, the page is told the machine has that many (navigator.hardwareConcurrency).
export async function openPage(browser, url, {width = 1100, height = 900, ownContext = true, cores = null} = {}) {
  const context = ownContext ? await browser.createBrowserContext() : browser.defaultBrowserContext();
  const page = await context.newPage();
  await page.setViewport({width, height});
  if (cores !== null) {
    await page.evaluateOnNewDocument((count) => {
      Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', {get: () => count});
    }, cores);
  }
  const downloads = mkdtempSync(join(tmpdir(), 'sorvane-downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior',
                     {behavior: 'allow', downloadPath: downloads, eventsEnabled: true,
                      ...(ownContext ? {browserContextId: context.id} : {})});
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(url, {waitUntil: 'load'});
  await page.waitForSelector('body[data-ready="true"]');
  return {page, downloads, errors};
}

// Gives `paths` to one of the page's inputs ('#files', '#folder') and waits for the
// `rows` more rows they make.
export async function addToPage(page, input, paths, rows = paths.length) {
  const before = await page.$$eval('#rows tr', (trs) => trs.length);
  await page.$(input).then((element) => element.uploadFile(...paths));
  await page.waitForFunction((count) => document.querySelectorAll('#rows tr').length === count, {}, before + rows);
}

// Gives `files` to the page's file input and converts them in `format`; waits until all are done.
export async function convertFiles(page, files, format = 'wav', quality = null) {
  // The formats come from the core's table once its worker is ready; the page's own
  // list holds WAV alone before. Until then the controls may still move as the
  // table's words come in, and a click could land beside 変換.
  await page.waitForFunction(() => document.querySelectorAll('#format option').length > 1);
  await page.waitForSelector(`#format option[value="${format}"]`);
  await page.select('#format', format);
  if (quality) await page.select('#quality', quality);
  await addToPage(page, '#files', files);
  await page.click('#convert');
  await waitForRun(page);
}

// Until no file is waiting or converting.
export async function waitForRun(page, timeout = 120000) {
  try {
    await page.waitForFunction(() => !document.querySelector('#rows tr.waiting, #rows tr.converting') &&
                                     document.querySelector('#cancel').disabled, {timeout, polling: 20});
  } catch (error) {
    // Where the run stood: which rows were still waiting or converting, and how far.
    const stood = await page.evaluate(() => ({
      summary: document.querySelector('#summary').textContent,
      rows: [...document.querySelectorAll('#rows tr')].map((tr) =>
        `${tr.querySelector('th').textContent}: ${tr.className} ${tr.querySelector('td progress')?.value ?? ''}`),
    })).catch(() => null);
    // puppeteer's "Waiting failed" keeps what failed in its cause.
    if (error.cause) error.message += `: ${error.cause.message ?? error.cause}`;
    error.message += ` (the run stood at ${JSON.stringify(stood)})`;
    throw error;
  }
}

// Each row as the page shows it.
export async function rows(page) {
  return page.$$eval('#rows tr', (trs) => trs.map((tr) => ({
    name: tr.querySelector('th').textContent,
    state: tr.className,
    result: tr.querySelector('td span').textContent,
    reason: tr.querySelector('td .reason').textContent,
    download: tr.querySelector('a[download]')?.getAttribute('download') ?? null,
    bar: tr.querySelector('progress').hidden ? null : tr.querySelector('progress').value,  // how far, where it is shown
  })));
}

// Clicks a row's download link and waits for the file to land: its path.
export async function download(page, downloads, selector, name) {
  await page.click(selector);
  const path = join(downloads, name);
  for (let waited = 0; waited < 600000; waited += 100) {
    if (existsSync(path) && !readdirSync(downloads).some((file) => file.endsWith('.crdownload'))) return path;
    await new Promise((done) => setTimeout(done, 100));
  }
  throw new Error(`no download ${name}`);
}

// sorvane-cli's output for `input` at `output`, with what it printed in `language`.
export function cliConvert(input, output, language = 'ja', options = []) {
  const run = spawnSync(cli, ['--force', ...options, input, output],
                        {encoding: 'utf8', env: {...process.env, LANGUAGE: language, LANG: 'C.UTF-8'}});
  return {status: run.status, text: run.stdout + run.stderr};
}

export function scratch(name) {
  return mkdtempSync(join(tmpdir(), `sorvane-${name}-`));
}

export async function sha256Of(path) {
  const hash = createHash('sha256');
  for await (const chunk of createReadStream(path)) hash.update(chunk);
  return hash.digest('hex');
}

// The 96-byte EA3 header of an OMA file: `codec` with its three parameter bytes,
// not encrypted unless `encryption` says so.
export function ea3Header({codec, params = [0, 0, 0], encryption = 0xffff}) {
  const header = Buffer.alloc(96);
  header.write('EA3', 0, 'latin1');
  header[3] = 3;
  header.writeUInt16BE(96, 4);
  header.writeUInt16BE(encryption, 6);
  header[32] = codec;
  header.set(params, 33);
  return header;
}

// A linear PCM OMA file of `bytes` of samples, written a block at a time: a
// counting pattern, so that a misplaced block shows.
export function writeLinearPcmOma(path, bytes) {
  const fd = openSync(path, 'w');
  writeSync(fd, ea3Header({codec: 4, params: [0x00, 0x29, 0x00]}));
  const block = Buffer.alloc(4 << 20);
  for (let at = 0; at < bytes; at += block.length) {
    for (let i = 0; i < block.length; i += 4) block.writeUInt32LE((at + i) / 4 >>> 0, i);
    writeSync(fd, block, 0, Math.min(block.length, bytes - at));
  }
  closeSync(fd);
}

// Runs `change` inside the page's converter once it has its module (the worker's `core` and `host`).
export async function inConverter(page, change) {
  for (let waited = 0; ; waited += 50) {
    const done = await page.workers()[0]?.evaluate(`typeof core !== 'undefined' && !!core && ((${change})(), true)`)
      .catch(() => false);
    if (done) return;
    assert.ok(waited < 10000, 'the worker never had its module');
    await new Promise((later) => setTimeout(later, 50));
  }
}

// The summary as the page shows it: the counts, and the time the run took
// with its pace against real time ("、2 分 5 秒、実時間の 38 倍"), which no
// test can know to the tenth, apart.
const runTime = /(?:、|, )[0-9]+(?:[.,][0-9])? ?(?:秒|分 [0-9]+ 秒|時間 [0-9]+ 分|s|min [0-9]+ s|h [0-9]+ min)(?:(?:、|, )(?:実時間の [0-9.,]+ 倍|[0-9.,]+× real time))?$/;
export async function summaryOf(page) {
  const text = await page.$eval('#summary', (p) => p.textContent);
  const time = text.match(runTime)?.[0] ?? '';
  return {counts: text.slice(0, text.length - time.length), time};
}
