// The page in headless Chromium: the fixtures through its file input, their
// downloads against sorvane-cli's outputs, refused files, a cancel, its
// texts in Japanese and English, the requests it makes, saving, and its
// pictures for docs/.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {copyFileSync, readdirSync, readFileSync, mkdirSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';
import {addToPage, summaryOf, cliConvert, convertFiles, download, ea3Header, fixtures, inConverter, launchBrowser, openPage, pageRoot, rows, scratch,
        servePage, waitForRun, writeLinearPcmOma} from './support.mjs';

const work = scratch('page');

// An OMA file as real ones are laid out: an optional ea3 tag, the EA3 header, the payload.
function omaFile({tag = Buffer.alloc(0), ...header}, payload) {
  return Buffer.concat([tag, ea3Header(header), payload]);
}

const fixture = (name) => readFileSync(join(fixtures, name));
const atrac3Tag = fixture('atrac3-tagged.oma').subarray(0, 1024);  // TIT2, TPE1, TALB, TRCK (see the README)

// The samples, and files made from them for what the samples lack.
const converted = ['lpcm-tagged.oma', 'atrac3-tagged.oma', 'atrac3-untagged.oma', 'atrac3plus-untagged.oma',
                   'mp3-tagged.oma', 'mp3-untagged.oma'];
const warned = ['cut.oma'];  // converted, with a warning: its MP3 stream ends inside a frame
const refused = ['not-oma.oma', 'protected.oma'];
before(() => {
  for (const name of converted.slice(0, 4)) copyFileSync(join(fixtures, name), join(work, name));
  writeFileSync(join(work, 'mp3-tagged.oma'), omaFile({tag: atrac3Tag, codec: 3}, fixture('tone-440-660-info.mp3')));
  writeFileSync(join(work, 'mp3-untagged.oma'), omaFile({codec: 3}, fixture('tone-440-660-vbr.mp3')));
  const mp3 = fixture('tone-440-660-info.mp3');
  writeFileSync(join(work, 'cut.oma'), omaFile({codec: 3}, mp3.subarray(0, mp3.length - 100)));
  copyFileSync(join(fixtures, 'tone-440-660.wav'), join(work, 'not-oma.oma'));
  const protectedFile = fixture('atrac3-untagged.oma');
  protectedFile.writeUInt16BE(0x0001, 6);
  writeFileSync(join(work, 'protected.oma'), protectedFile);
});

let server;
before(async () => { server = await servePage(); });
after(async () => server.close());

// The page's output for each converted file against sorvane-cli's, byte for byte.
async function assertSameAsCli(page, downloads, names, extension, cliOptions = []) {
  const cliOut = scratch('cli');
  for (const name of names) {
    const output = name.replace(/\.oma$/, extension);
    const cliPath = join(cliOut, output);
    assert.equal(cliConvert(join(work, name), cliPath, 'ja', cliOptions).status, 0, `sorvane-cli ${name}`);
    const row = names.indexOf(name) + 1;
    const pagePath = await download(page, downloads, `#rows tr:nth-child(${row}) a[download]`, output);
    assert.ok(readFileSync(pagePath).equals(readFileSync(cliPath)), `${output}: the page's bytes differ from sorvane-cli's`);
  }
}

for (const [language, words] of [
  ['ja', {done: '処理が完了しました', refused: '変換できないファイルです',
          summary: `変換・確認 ${converted.length} 件、警告つきで変換 1 件、失敗 1 件、著作権保護 1 件（変換できません）`}],
  ['en-US', {done: 'Conversion complete', refused: 'This file cannot be converted',
             summary: `${converted.length} files converted and checked, 1 converted with a warning, 1 failed, 1 copy-protected (cannot be converted)`}],
]) {
  describe(`the page in a browser set to ${language}`, () => {
    let browser;
    before(async () => { browser = await launchBrowser(language); });
    after(async () => browser.close());

    test('converts every sample, and refuses what sorvane-cli refuses, for the same reason in the same words', async () => {
      const {page, downloads, errors} = await openPage(browser, server.url);
      await convertFiles(page, [...converted, ...warned, ...refused].map((name) => join(work, name)));
      const shown = await rows(page);
      for (const row of shown.slice(0, converted.length))
        assert.deepEqual([row.state, row.result, row.reason, row.bar], ['converted', words.done, '', 1], row.name);
      // Converted with a warning: marked, with sorvane-cli's reason.
      const cut = shown[converted.length];
      assert.deepEqual([cut.state, cut.result], ['warned', words.done]);
      assert.notEqual(cut.download, null);
      const saidOfCut = cliConvert(join(work, 'cut.oma'), join(scratch('cli'), 'cut.wav'), language.slice(0, 2)).text;
      assert.ok(cut.reason && saidOfCut.includes(cut.reason), `the page says "${cut.reason}", sorvane-cli "${saidOfCut}"`);
      for (const [index, name] of refused.entries()) {
        const row = shown[converted.length + warned.length + index];
        assert.equal(row.state, 'refused');
        assert.equal(row.result, words.refused);
        assert.equal(row.download, null);
        assert.equal(row.bar, null, `${name}: no bar, full or empty, for a file that was not converted`);
        // sorvane-cli says the same, in the same words.
        const said = cliConvert(join(work, name), join(scratch('cli'), 'refused.wav'), language.slice(0, 2)).text;
        assert.ok(row.reason && said.includes(row.reason), `${name}: the page says "${row.reason}", sorvane-cli "${said}"`);
        assert.ok(said.includes(row.result), `${name}: "${row.result}" not in "${said}"`);
      }
      const summary = await summaryOf(page);
      assert.equal(summary.counts, words.summary);
      // How long it took, and its pace: the files held sound.
      assert.match(summary.time, language === 'ja' ? /、.* 秒、実時間の [0-9.]+ 倍$/ : /, .* s, [0-9.]+× real time$/);
      // The list as CSV, every row with its result and reason, as the desktop saves it.
      if (language === 'ja') {
        const csv = readFileSync(await download(page, downloads, '#save-list', '変換結果.csv'), 'utf8');
        const lines = csv.split('\r\n');
        assert.equal(lines[0], '\uFEFFファイル,結果,理由,保存先,状態,確認');
        assert.equal(lines[1], 'lpcm-tagged.oma,処理が完了しました,,lpcm-tagged.wav,変換しました,確認済み');
        const after = converted.length;  // the converted samples' lines, then the others'
        assert.equal(lines[after + 1], 'cut.oma,処理が完了しました,音声データの終わりが欠けていたため、完全なフレームまでを変換しました,cut.wav,' +
                               '警告つきで変換しました,確認済み');
        assert.equal(lines[after + 2], 'not-oma.oma,変換できないファイルです,OMA ファイルではありません,,失敗しました,');
        assert.equal(lines[after + 3], `protected.oma,変換できないファイルです,${shown[after + 2].reason},,著作権保護,`);
        assert.equal(lines.length, after + 5, 'a header, a line a row, and the end of the last line');
      }
      assert.deepEqual(errors, []);
    });
  });
}

describe('the page', () => {
  let browser;
  before(async () => { browser = await launchBrowser('ja'); });
  after(async () => browser.close());

  // Every format the page offers (the core's table) is in one of these two lists.
  const losslessFormats = [['wav', '.wav'], ['flac', '.flac'], ['alac', '.m4a']];
  const lossyFormats = [['aac', '.m4a'], ['mp3', '.mp3'], ['opus', '.opus']];
  test('offers the formats these tests write', async () => {
    const {page} = await openPage(browser, server.url);
    await page.waitForFunction(() => document.querySelectorAll('#format option').length > 1);  // the core's table, not WAV alone
    const offered = await page.$$eval('#format option', (options) => options.map((option) => option.value));
    assert.deepEqual([...offered].sort(), [...losslessFormats, ...lossyFormats].map(([format]) => format).sort());
  });

  for (const [format, extension] of losslessFormats) {
    test(`writes every sample's ${format} file as sorvane-cli does, byte for byte`, async () => {
      const {page, downloads} = await openPage(browser, server.url);
      await convertFiles(page, converted.map((name) => join(work, name)), format);
      await assertSameAsCli(page, downloads, converted, extension);
    });
  }

  // Each file's loudness, measured in WebAssembly, gives the same values, and so the same bytes.
  test('writes each file\'s loudness values as sorvane-cli --replaygain track does, byte for byte', async () => {
    const {page, downloads} = await openPage(browser, server.url);
    // Until chosen, the format's default: none in WAV, each file's in the others.
    await page.waitForFunction(() => document.querySelectorAll('#format option').length > 1);
    assert.equal(await page.$eval('#loudness', (select) => select.value), 'off', 'none in WAV');
    await page.select('#format', 'opus');
    assert.equal(await page.$eval('#loudness', (select) => select.value), 'track', 'each file\'s in Opus');
    await page.select('#format', 'wav');
    assert.equal(await page.$eval('#loudness', (select) => select.value), 'off');
    await page.select('#loudness', 'track');
    await convertFiles(page, converted.map((name) => join(work, name)), 'flac');
    await assertSameAsCli(page, downloads, converted, '.flac', ['--replaygain', 'track']);
    for (const name of converted) {
      assert.ok(readFileSync(join(downloads, name.replace(/\.oma$/, '.flac'))).includes('REPLAYGAIN_TRACK_GAIN='),
                `${name}: the values are there`);
    }
    await page.reload({waitUntil: 'load'});
    await page.waitForSelector('body[data-ready="true"]');
    assert.equal(await page.$eval('#loudness', (select) => select.value), 'track', 'kept for the next visit');
  });

  // The lossy encoders compute in floating point, which WebAssembly and the
  // processor may round apart: the same format, length, tags and quality step instead.
  for (const [format, extension] of lossyFormats) {
    test(`writes every sample's ${format} file as sorvane-cli does: the same length and tags`, async () => {
      const {page, downloads} = await openPage(browser, server.url);
      assert.equal(await page.$eval('#quality', (select) => select.disabled), true, 'no quality for WAV');
      await convertFiles(page, converted.map((name) => join(work, name)), format, 'small');
      assert.equal(await page.$eval('#quality', (select) => select.disabled), false);
      const cliOut = scratch('cli');
      const probe = (path) => execFileSync('ffprobe', ['-v', 'error', '-show_entries',
        'stream=codec_name,sample_rate,channels:stream_tags=title,TITLE:format_tags=title', '-of', 'compact', path],
      {encoding: 'utf8'});
      const samples = (path) => execFileSync('ffmpeg', ['-v', 'error', '-i', path, '-f', 's16le', '-'],
        {maxBuffer: 1 << 28}).length;
      for (const [index, name] of converted.entries()) {
        const output = name.replace(/\.oma$/, extension);
        const cliPath = join(cliOut, output);
        assert.equal(cliConvert(join(work, name), cliPath, 'ja', ['--format', format, '--quality', 'small']).status, 0);
        const pagePath = await download(page, downloads, `#rows tr:nth-child(${index + 1}) a[download]`, output);
        assert.equal(probe(pagePath), probe(cliPath), output);
        assert.equal(samples(pagePath), samples(cliPath), `${output}: decoded length`);
      }
    });
  }

  test('switches its language, the results already shown with it', async () => {
    const {page} = await openPage(browser, server.url);
    await convertFiles(page, [join(work, 'lpcm-tagged.oma'), join(work, 'protected.oma')]);
    await page.select('#language', 'en');
    await page.waitForFunction(() => document.querySelector('#convert').textContent === 'Convert');
    await page.waitForFunction(() => document.querySelector('#rows tr:nth-child(2) .reason').textContent.includes('copy protection'));
    assert.equal(await page.$eval('html', (html) => html.lang), 'en');
    assert.deepEqual((await rows(page)).map((row) => row.result), ['Conversion complete', 'This file cannot be converted']);
    // Remembered for the next visit.
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    assert.equal(await page.$eval('#add-files', (button) => button.textContent), 'Add Files');
    await page.select('#language', 'ja');
    await page.waitForFunction(() => document.querySelector('#add-files').textContent === 'ファイルを追加');

    // Each catalog's language: every text of the page in it, none left in Japanese (no kana
    // anywhere but the language list's own 日本語), as the catalog words them.
    for (const language of JSON.parse(readFileSync(join(pageRoot, 'catalogs', 'index.json'), 'utf8'))) {
      const catalog = JSON.parse(readFileSync(join(pageRoot, 'catalogs', `${language}.json`), 'utf8'));
      await page.select('#language', language);
      await page.waitForFunction((words) => document.querySelector('#add-files').textContent === words, {},
                                 catalog.messages?.['ファイルを追加'] ?? catalog['ファイルを追加']);
      assert.equal(await page.$eval('html', (html) => html.lang), language.replace('_', '-'));
      const japanese = await page.evaluate(() => {
        const left = [];
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode())
          if (/[\u3040-\u30ff]/.test(node.textContent) && !node.parentElement.closest('#language, [hidden], noscript'))
            left.push(node.textContent.trim());
        return left;
      });
      assert.deepEqual(japanese, [], `${language}: untranslated`);
      assert.deepEqual((await rows(page)).map((row) => row.result).every((result) => result && !/[\u3040-\u30ff]/.test(result)), true);
    }
  });

  test('in German: column titles whole at any width, its list parted by ";" as German spreadsheets read it, its zip named after its file', async () => {
    const german = await launchBrowser('de');
    try {
      const {page, downloads} = await openPage(german, server.url, {width: 660});
      await convertFiles(page, [join(work, 'lpcm-tagged.oma')]);
      for (const width of [1100, 800, 660]) {
        await page.setViewport({width, height: 900});
        const broken = await page.evaluate(() => {
          const found = [];
          for (const title of document.querySelectorAll('thead th')) {
            const text = title.firstChild;
            if (!text) continue;
            for (const word of text.textContent.matchAll(/\S+/g)) {
              const range = document.createRange();
              range.setStart(text, word.index);
              range.setEnd(text, word.index + word[0].length);
              if (range.getClientRects().length > 1) found.push(word[0]);
            }
          }
          return found;
        });
        assert.deepEqual(broken, [], `at ${width} pixels: a title broken inside a word`);
      }
      assert.equal(await page.$eval('#column-progress', (title) => title.textContent), 'Fortschritt');
      const csv = readFileSync(await download(page, downloads, '#save-list', 'Umwandlungsergebnisse.csv'), 'utf8');
      assert.match(csv.split('\r\n')[0], /^\uFEFFDatei;Ergebnis;Grund;Ziel;Zustand;Geprüft$/);
      assert.ok(csv.split('\r\n')[1].startsWith('lpcm-tagged.oma;'), csv);
      await download(page, downloads, '#zip', 'lpcm-tagged.zip');
    } finally {
      await german.close();
    }
  });

  test('speaks Chinese in the script of the browser\'s region', async () => {
    for (const [wanted, language, words] of [['zh-HK', 'zh_TW', '新增檔案'], ['zh-SG', 'zh_CN', '添加文件']]) {
      const chinese = await launchBrowser(wanted);
      try {
        const {page} = await openPage(chinese, server.url);
        assert.equal(await page.$eval('#language', (select) => select.value), language);
        assert.equal(await page.$eval('#add-files', (button) => button.textContent), words);
      } finally {
        await chinese.close();
      }
    }
  });

  test('converts as many files at a time as there are cores; cancels those converting and those waiting, then converts them when asked again', async () => {
    // Long linear PCM files, so that the cancel comes while they are converted.
    const longs = [join(work, 'long.oma'), join(work, 'long-2.oma')];
    for (const long of longs) writeLinearPcmOma(long, 192 << 20);
    // A browser that says it has two cores, whatever this machine has: two files at once, the third waiting.
    const {page} = await openPage(browser, server.url, {cores: 2});
    assert.equal(await page.evaluate(() => navigator.hardwareConcurrency), 2);
    await addToPage(page, '#files', [...longs, join(work, 'atrac3-tagged.oma')]);
    await page.click('#convert');
    // Two files converting at once, each on a worker of its own.
    await page.waitForFunction(() => document.querySelectorAll('#rows tr.converting').length === 2, {polling: 10});
    await page.waitForFunction(() => document.querySelector('#rows tr:first-child progress').value > 0, {polling: 10});
    // The page draws while the workers convert.
    const started = Date.now();
    await page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => drawn())));
    assert.ok(Date.now() - started < 1000, `a frame took ${Date.now() - started} ms during a conversion`);
    await page.click('#cancel');
    await waitForRun(page);
    const shown = await rows(page);
    assert.deepEqual(shown.map((row) => [row.state, row.result, row.download]),
                     [['cancelled', '変換を中止しました', null], ['cancelled', '変換を中止しました', null],
                      ['notStarted', '変換しませんでした（中止しました）', null]]);
    assert.equal((await summaryOf(page)).counts, '変換・確認 0 件（中止しました）');
    await page.click('#convert');
    await waitForRun(page);
    // Converted again under their own names, not as if another file had taken them.
    assert.deepEqual((await rows(page)).map((row) => [row.state, row.download]),
                     [['converted', 'long.wav'], ['converted', 'long-2.wav'], ['converted', 'atrac3-tagged.wav']]);
    // Another format chosen after the run: the files convert again, into it.
    await page.select('#format', 'flac');
    assert.equal(await page.$eval('#convert', (button) => button.disabled), false, 'Convert is there for the new format');
    await page.click('#convert');
    await waitForRun(page);
    assert.deepEqual((await rows(page)).map((row) => [row.state, row.download]),
                     [['converted', 'long.flac'], ['converted', 'long-2.flac'], ['converted', 'atrac3-tagged.flac']]);
  });

  test('tells apart two files of one name, and lists a folder in name order', async () => {
    const {page} = await openPage(browser, server.url);
    const twins = ['one', 'two'].map((folder) => {
      mkdirSync(join(work, 'twins', folder, 'CD1'), {recursive: true});
      const path = join(work, 'twins', folder, 'CD1', '01.oma');
      copyFileSync(join(work, folder === 'one' ? 'atrac3-tagged.oma' : 'lpcm-tagged.oma'), path);
      return path;
    });
    await addToPage(page, '#files', [twins[0]]);
    await addToPage(page, '#files', [twins[1]]);
    assert.deepEqual((await rows(page)).map((row) => row.name), ['01.oma', '01.oma (2)']);
    const ordered = join(work, 'ordered');
    mkdirSync(ordered, {recursive: true});
    // .aa3 and .omg: the same files, as older software named them.
    for (const name of ['c.oma', 'a.oma', 'b.oma', 'd.aa3', 'e.OMG']) copyFileSync(join(work, 'lpcm-tagged.oma'), join(ordered, name));
    await addToPage(page, '#folder', [ordered], 5);
    assert.deepEqual((await rows(page)).map((row) => row.name).slice(2),
                     ['ordered/a.oma', 'ordered/b.oma', 'ordered/c.oma', 'ordered/d.aa3', 'ordered/e.OMG']);
    await page.click('#convert');
    await waitForRun(page);
    assert.deepEqual((await rows(page)).map((row) => row.download).slice(0, 2), ['01.wav', '01 (2).wav']);
    // The download link's word is kept whole however narrow its column.
    await page.setViewport({width: 360, height: 800});
    const lines = await page.$eval('#rows tr:first-child a[download]', (link) => link.getClientRects().length);
    assert.equal(lines, 1);
  });

  test('opens the files it is launched with, as an installed app for .oma files (and .aa3 and .omg)', async () => {
    const manifest = JSON.parse(readFileSync(join(pageRoot, 'manifest.webmanifest'), 'utf8'));
    assert.deepEqual(manifest.file_handlers.map((handler) => handler.accept), [{'audio/x-oma': ['.oma', '.aa3', '.omg']}]);
    assert.equal(manifest.launch_handler.client_mode, 'focus-existing');
    const {page} = await openPage(browser, server.url);
    // Chromium reads the manifest as an app's, without a complaint, with its file handler.
    const session = await page.createCDPSession();
    const {errors, data} = await session.send('Page.getAppManifest');
    assert.deepEqual(errors, []);
    assert.ok(JSON.parse(data).file_handlers, 'the manifest has its file handler');
    // The icons installers ask for: 192 and 512 pixels, and a maskable one, each as large as it says.
    for (const icon of manifest.icons) {
      const response = await fetch(new URL(icon.src, server.url));
      assert.equal(response.status, 200, icon.src);
      if (icon.type !== 'image/png') continue;
      const png = Buffer.from(await response.arrayBuffer());
      assert.equal(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`, icon.sizes, icon.src);  // IHDR's width and height
    }
    const sizes = (purpose) => manifest.icons.filter((icon) => (icon.purpose ?? 'any') === purpose).map((icon) => icon.sizes);
    for (const size of ['192x192', '512x512']) assert.ok(sizes('any').includes(size), size);
    assert.deepEqual(sizes('maskable'), ['512x512']);
    // The launch queue as an installed app gets it from the system: two files to open.
    const launched = await page.browserContext().newPage();
    await launched.evaluateOnNewDocument(() => {
      Object.defineProperty(window, 'launchQueue', {
        configurable: true,
        value: {setConsumer: (consumer) => { window.launchConsumer = consumer; }},
      });
    });
    await launched.goto(server.url);
    await launched.waitForSelector('body[data-ready="true"]');
    const bytes = readFileSync(join(work, 'lpcm-tagged.oma')).toString('base64');
    await launched.evaluate(async (encoded) => {
      const file = (name) => ({kind: 'file', name, getFile: async () =>
        new File([Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0))], name)});
      await window.launchConsumer({files: [file('b.oma'), file('a.oma')]});
    }, bytes);
    assert.deepEqual((await rows(launched)).map((row) => row.name), ['a.oma', 'b.oma']);
  });

  test('answers a request (the results\' words in another language) from a converter free to, not one busy with a long file that Cancel ends', async () => {
    const long = join(work, 'long-request.oma');
    writeLinearPcmOma(long, 192 << 20);
    const {page} = await openPage(browser, server.url);
    await addToPage(page, '#files', [long, join(work, 'atrac3-tagged.oma')]);
    await page.click('#convert');
    // The short file done while the long one converts on the other converter.
    await page.waitForFunction(() => document.querySelector('#rows tr:nth-child(2)').classList.contains('converted'), {polling: 10});
    await page.select('#language', 'en');
    await page.waitForFunction(() => document.querySelector('#rows tr:nth-child(2)').textContent.includes('Conversion complete'), {polling: 10});
    assert.ok(await page.$eval('#rows tr:first-child', (row) => row.classList.contains('converting')),
              'the words waited for the long file');
    await page.click('#cancel');
    await waitForRun(page);
    assert.deepEqual((await rows(page)).map((row) => row.result), ['Conversion cancelled', 'Conversion complete']);
  });

  test('says so when its converter cannot start or stops in the middle of a file, and goes on', async () => {
    const broken = await servePage({missing: ['/sorvane-core.wasm']});
    const {page: withoutModule} = await openPage(browser, broken.url);
    await withoutModule.waitForFunction(() => document.querySelector('#summary').textContent.startsWith('変換の準備ができませんでした（'));
    await addToPage(withoutModule, '#files', [join(work, 'atrac3-tagged.oma')]);
    await withoutModule.click('#convert');
    await waitForRun(withoutModule);
    assert.equal((await rows(withoutModule))[0].state, 'notStarted');
    await broken.close();

    const {page} = await openPage(browser, server.url);
    // The module fails on the next file, as an abort inside it would.
    // Once the worker has its module (asked again while it starts).
    await inConverter(page, () => { core._sorvane_convert = () => { throw new Error('module aborted'); }; });
    await convertFiles(page, [join(work, 'atrac3-tagged.oma'), join(work, 'lpcm-tagged.oma')]);
    const shown = await rows(page);
    assert.deepEqual(shown.map((row) => [row.state, row.result]),
                     [['failed', '変換中にエラーが起きました（Error: module aborted）'], ['converted', '処理が完了しました']]);
    // Asked again, the new worker converts it.
    await page.click('#convert');
    await waitForRun(page);
    assert.deepEqual((await rows(page)).map((row) => row.state), ['converted', 'converted']);
  });

  test('offers no file that reads back otherwise than it was written, and says the storage may be failing', async () => {
    for (const format of ['wav', 'flac', 'alac', 'aac', 'mp3', 'opus']) {
      const {page} = await openPage(browser, server.url);
      await page.waitForSelector('#format option[value="wav"]');
      // The storage gives one byte back wrong, as a failing disk does.
      await inConverter(page, () => {
        const read = host.readOutput.bind(host);
        host.readOutput = (output, bytes, at) => {
          const failure = read(output, bytes, at);
          if (!failure && at <= 5000 && at + bytes.length > 5000) bytes[5000 - at] ^= 1;
          return failure;
        };
      });
      await convertFiles(page, [join(work, 'lpcm-tagged.oma')], format);
      const [row] = await rows(page);
      assert.deepEqual([row.state, row.result, row.reason, row.download],
                       ['refused', '保存したファイルを確かめたところ、正しく保存されていませんでした',
                        '読み直した内容が書いた内容と違います。ディスクが故障しかけているおそれがあります', null], format);
      assert.equal((await summaryOf(page)).counts, '変換・確認 0 件、失敗 1 件');
      assert.equal(await page.$eval('#zip', (button) => button.disabled), true, 'nothing to offer');
      await page.close();
    }
  });

  test('ends the run, saying which files it did not reach, when no converter can go on', async () => {
    const {page} = await openPage(browser, server.url);
    await page.waitForSelector('#format option[value="wav"]');
    // The worker there fails on its first file, and no other can start (out of memory, say).
    await inConverter(page, () => { core._sorvane_convert = () => { throw new Error('module aborted'); }; });
    await page.evaluate(() => {
      const Started = Worker;
      window.Worker = class extends Started {
        constructor() { super('no-such-worker.js'); }
      };
    });
    await convertFiles(page, ['atrac3-tagged.oma', 'lpcm-tagged.oma', 'mp3-tagged.oma'].map((name) => join(work, name)));
    assert.deepEqual((await rows(page)).map((row) => row.state), ['failed', 'notStarted', 'notStarted']);
    assert.equal((await summaryOf(page)).counts, '変換・確認 0 件、失敗 1 件（中止しました）');
  });

  test('asks nothing of any other origin, and keeps converting once its server is gone', async () => {
    const own = await servePage();
    const {page} = await openPage(browser, own.url);
    const asked = [];
    page.on('request', (request) => asked.push(request.url()));
    // Once it has loaded and kept its files, the page needs no server at all.
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    await own.close();
    const long = join(work, 'long-offline.oma');
    writeLinearPcmOma(long, 192 << 20);
    await addToPage(page, '#files', [long, join(work, 'atrac3-tagged.oma')]);
    await page.click('#convert');
    await page.waitForFunction(() => document.querySelector('#rows tr:first-child progress').value > 0, {polling: 10});
    // A cancel ends the worker: the one that takes its place loads from what the page kept.
    await page.click('#cancel');
    await waitForRun(page);
    await page.click('#convert');
    await waitForRun(page);
    assert.deepEqual((await rows(page)).map((row) => row.state), ['converted', 'converted']);

    const origin = new URL(own.url).origin;
    assert.ok(own.requests.includes('/sorvane-core.wasm'), 'the worker\'s requests are seen');
    for (const url of [...asked, ...own.requests.map((path) => origin + path)])
      assert.ok(url.startsWith(`${origin}/`) || url.startsWith(`blob:${origin}/`), `asked for ${url}`);
  });

  test('takes files and folders dropped on it, the folders\' OMA files with their paths', async () => {
    const dropped = join(work, 'dropped');
    mkdirSync(join(dropped, 'Album'), {recursive: true});
    copyFileSync(join(work, 'atrac3-tagged.oma'), join(dropped, 'Album', 'one.oma'));
    copyFileSync(join(work, 'lpcm-tagged.oma'), join(dropped, 'two.OMA'));
    writeFileSync(join(dropped, 'cover.jpg'), 'not sound');
    const {page} = await openPage(browser, server.url);
    const dropOn = async (selector, files) => {
      const box = await (await page.$(selector)).boundingBox();
      const at = {x: box.x + box.width / 2, y: box.y + box.height / 2};
      const session = await page.createCDPSession();
      const data = {items: [], files, dragOperationsMask: 1};
      for (const type of ['dragEnter', 'dragOver', 'drop']) await session.send('Input.dispatchDragEvent', {type, ...at, data});
    };
    await dropOn('#drop', [dropped, join(work, 'mp3-tagged.oma')]);
    await page.waitForFunction(() => document.querySelectorAll('#rows tr').length === 3);
    assert.deepEqual((await rows(page)).map((row) => row.name).sort(),
                     ['dropped/Album/one.oma', 'dropped/two.OMA', 'mp3-tagged.oma']);
    // Dropped beside the zone, a file does not take the page away.
    await dropOn('footer', [join(work, 'atrac3-untagged.oma')]);
    assert.equal(page.url(), server.url);
    await page.click('#convert');
    await waitForRun(page);
    assert.deepEqual((await rows(page)).map((row) => row.state), ['converted', 'converted', 'converted']);
  });

  test('saves everything as one zip, and into a chosen folder with its sub-folders', async () => {
    // A folder of two albums, as a person picks their library.
    const library = join(work, 'library');
    for (const [album, name] of [['Album A', 'lpcm-tagged.oma'], ['Album B', 'atrac3-tagged.oma']]) {
      mkdirSync(join(library, album), {recursive: true});
      copyFileSync(join(work, name), join(library, album, name));
    }
    writeFileSync(join(library, 'notes.txt'), 'not sound');
    const {page, downloads} = await openPage(browser, server.url);
    // The folder picker, as the person would answer it: a folder of the origin's own.
    await page.evaluate(() => {
      window.showDirectoryPicker = async () =>
        (await navigator.storage.getDirectory()).getDirectoryHandle('chosen', {create: true});
    });
    await addToPage(page, '#folder', [library], 2);
    assert.deepEqual((await rows(page)).map((row) => row.name),
                     ['library/Album A/lpcm-tagged.oma', 'library/Album B/atrac3-tagged.oma']);
    await page.click('#convert');
    await waitForRun(page);

    // Pressed twice at once, as an impatient person does: both archives whole,
    // their CRCs right (the archives the page makes, caught as it offers them).
    const pressedTwice = await page.evaluate(async () => {
      const made = [];
      const offer = URL.createObjectURL;
      URL.createObjectURL = (blob) => {
        if (blob.type === 'application/zip') made.push(blob);
        return offer(blob);
      };
      document.querySelector('#zip').click();
      document.querySelector('#zip').click();
      while (made.length < 2) await new Promise((later) => setTimeout(later, 50));
      URL.createObjectURL = offer;
      const encoded = [];
      for (const blob of made) {
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let text = '';
        for (const byte of bytes) text += String.fromCharCode(byte);
        encoded.push(btoa(text));
      }
      return encoded;
    });
    // Named after the folder it holds.
    const zip = await download(page, downloads, '#zip', 'library.zip');
    const zipList = (path) => execFileSync('python3', ['-c', `
import hashlib, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for info in z.infolist(): print(info.filename, hashlib.sha256(z.read(info)).hexdigest())`, path], {encoding: 'utf8'});
    const listing = zipList(zip);
    for (const [index, encoded] of pressedTwice.entries()) {
      const archive = join(scratch('zip'), `pressed-${index}.zip`);
      writeFileSync(archive, Buffer.from(encoded, 'base64'));
      assert.equal(zipList(archive), listing, `the archive of press ${index + 1}`);
    }
    const cliOut = scratch('cli');
    const expected = ['Album A/lpcm-tagged', 'Album B/atrac3-tagged'].map((path) => {
      const output = join(cliOut, `${path.replace('/', '-')}.wav`);
      cliConvert(join(library, `${path}.oma`), output);
      return `library/${path}.wav ${execFileSync('sha256sum', [output], {encoding: 'utf8'}).split(' ')[0]}`;
    });
    assert.deepEqual(listing.trim().split('\n'), expected);

    // Saved into the folder as soon as asked, and every later output as soon as it is made;
    // a file of the person's own of the same name there is kept, and the status says so.
    await page.evaluate(async () => {
      const chosen = await (await navigator.storage.getDirectory()).getDirectoryHandle('chosen', {create: true});
      const writable = await (await chosen.getFileHandle('atrac3-untagged.wav', {create: true})).createWritable();
      await writable.write('mine');
      await writable.close();
    });
    await page.evaluate(() => document.querySelector('#save-folder').click());
    await page.waitForFunction(() => document.querySelector('#save-status').textContent.includes('2 件を'));
    await addToPage(page, '#files', [join(work, 'atrac3-untagged.oma')]);
    await page.click('#convert');
    await waitForRun(page);
    await page.waitForFunction(() => document.querySelector('#save-status').textContent ===
                                     '0 件を chosen に保存しました、1 件は同じ名前のファイルがあるため保存しませんでした');
    await addToPage(page, '#files', [join(work, 'mp3-tagged.oma')]);
    await page.click('#convert');
    await waitForRun(page);
    await page.waitForFunction(() => document.querySelector('#save-status').textContent.includes('1 件を'));
    const saved = await page.evaluate(async () => {
      const found = [];
      async function walk(folder, path) {
        for await (const [name, handle] of folder.entries()) {
          if (handle.kind === 'directory') await walk(handle, `${path}${name}/`);
          else {
            const bytes = await (await handle.getFile()).arrayBuffer();
            const digest = await crypto.subtle.digest('SHA-256', bytes);
            found.push(`${path}${name} ${[...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('')}`);
          }
        }
      }
      await walk(await (await navigator.storage.getDirectory()).getDirectoryHandle('chosen'), '');
      return found.sort();
    });
    const mp3Wav = join(cliOut, 'mp3-tagged.wav');
    cliConvert(join(work, 'mp3-tagged.oma'), mp3Wav);
    const mine = execFileSync('sha256sum', {input: 'mine', encoding: 'utf8'}).split(' ')[0];
    assert.deepEqual(saved, [...expected, `mp3-tagged.wav ${execFileSync('sha256sum', [mp3Wav], {encoding: 'utf8'}).split(' ')[0]}`,
                             `atrac3-untagged.wav ${mine}`].sort());
  });

  test('works from the keyboard, names every control, and fits a phone and a 200 % zoom', async () => {
    const {page} = await openPage(browser, server.url);
    // Tab to "add files", Space opens the file chooser; then on to convert. (Enter
    // clicks the button too, but headless Chromium opens no chooser for it.)
    const reached = [];
    for (let i = 0; i < 4; ++i) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => document.activeElement.id));
    }
    assert.deepEqual(reached, ['language', 'add-files', 'add-folder', 'format']);
    await page.focus('#add-files');
    // Chromium under load may take the key before it watches for the chooser: a second press then.
    let chooser;
    for (let press = 0; !chooser && press < 2; ++press) {
      const waiting = page.waitForFileChooser({timeout: 5000}).catch(() => null);
      await page.keyboard.press('Space');
      chooser = await waiting;
    }
    assert.ok(chooser, 'no file chooser from the keyboard');
    await chooser.accept([join(work, 'atrac3-tagged.oma')]);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');  // past the quality, disabled for WAV
    assert.equal(await page.evaluate(() => document.activeElement.id), 'loudness');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'convert');
    await page.keyboard.press('Enter');
    await waitForRun(page);
    assert.equal((await rows(page))[0].state, 'converted');

    // Every control a screen reader reaches has a name: Chromium's accessibility tree, as a screen reader gets it.
    const unnamed = [];
    const named = [];
    (function walk(node) {
      if (['button', 'combobox', 'progressbar', 'link', 'columnheader'].includes(node.role) && !node.name?.trim())
        unnamed.push(node.role);
      named.push(`${node.role}: ${node.name ?? ''}`);
      for (const child of node.children ?? []) walk(child);
    })(await page.accessibility.snapshot({interestingOnly: false}));
    assert.deepEqual(unnamed, []);
    for (const expected of ['button: ファイルを追加', 'button: フォルダーを追加', 'combobox: 形式', 'button: 変換',
                            'table: ', 'progressbar: atrac3-tagged.oma の進み具合', 'link: atrac3-tagged.wav をダウンロード'])
      assert.ok(named.some((node) => node.startsWith(expected)), `${expected} is not in the tree: ${named.join(' | ')}`);

    // A phone, and 1280 pixels at 200 %: nothing wider than the window.
    for (const [width, height] of [[360, 740], [640, 512]]) {
      await page.setViewport({width, height});
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `${width} px: ${overflow} px too wide`);
    }
  });

  test('keeps the format and quality chosen for the next visit, and draws Japanese in a Japanese font', async () => {
    const {page} = await openPage(browser, server.url);
    await page.waitForFunction(() => document.querySelectorAll('#format option').length > 1);
    await page.select('#format', 'mp3');
    await page.select('#quality', 'best');
    await page.reload({waitUntil: 'load'});
    await page.waitForSelector('body[data-ready="true"]');
    await page.waitForFunction(() => document.querySelectorAll('#format option').length > 1);
    assert.deepEqual(await page.evaluate(() => [document.querySelector('#format').value, document.querySelector('#quality').value]),
                     ['mp3', 'best']);
    // The fonts Chromium drew a Japanese label with: one of the page's own, not whatever it fell back to.
    const session = await page.createCDPSession();
    await session.send('DOM.enable');
    await session.send('CSS.enable');
    const {root} = await session.send('DOM.getDocument');
    const {nodeId} = await session.send('DOM.querySelector', {nodeId: root.nodeId, selector: '#add-files'});
    const {fonts} = await session.send('CSS.getPlatformFontsForNode', {nodeId});
    assert.ok(fonts.length > 0 && fonts.every((font) => /IPA|Noto Sans (CJK )?JP|Gothic/i.test(font.familyName) &&
                                                       !/mono/i.test(font.familyName)),
              `drawn with ${fonts.map((font) => font.familyName).join(', ')}`);
  });

  test('draws the pictures of docs/ in Japanese and in English', async (context) => {
    const pictures = process.env.SORVANE_SCREENSHOTS;
    if (!pictures) return context.skip('SORVANE_SCREENSHOTS names no folder');
    for (const [language, name] of [['ja', 'web-page-ja.png'], ['en', 'web-page-en.png']]) {
      const {page} = await openPage(browser, server.url, {width: 900, height: 620});
      await page.select('#language', language);
      await page.waitForFunction((ja) => (document.documentElement.lang === 'ja') === ja, {}, language === 'ja');
      await convertFiles(page, ['lpcm-tagged.oma', 'atrac3-tagged.oma', 'mp3-tagged.oma', 'protected.oma'].map((file) => join(work, file)));
      await page.screenshot({path: join(pictures, name)});
      await page.close();
    }
    const {page} = await openPage(browser, server.url, {width: 360, height: 740});
    await convertFiles(page, ['atrac3-tagged.oma', 'protected.oma'].map((file) => join(work, file)));
    await page.screenshot({path: join(pictures, 'web-page-phone-ja.png')});
    assert.ok(readdirSync(pictures).includes('web-page-phone-ja.png'));
  });
});
