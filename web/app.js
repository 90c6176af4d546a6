// The page: the list of files, the buttons, the outputs. The conversions run
// in Web Workers (worker.js), as many files at a time as the machine has
// cores, and report back here.
import {catalogMessages, languageFor, pageLanguage, translate, translatePlural, useLanguage} from './texts.js';
import {zipBlob} from './zip.js';

const $ = (id) => document.getElementById(id);

// The core's outcomes (ConvOutcome) the page tells apart.
const kDone = 0;
const kCancelled = 7;
// The core's reasons (ConvDetail): none (a file converted with a reason was
// converted with a warning), and copy protection, counted apart.
const kNoDetail = 0;
const kCopyProtected = 5;

// One row: a file picked or dropped, and what became of it.
//   state: 'waiting' | 'converting' | 'converted' | 'warned' (converted, with a warning) | 'refused' | 'failed' |
//          'cancelled' | 'notStarted'
const entries = [];
let nextId = 1;
// The converters: each a Web Worker with the core's module, converting one file at a time.
//   {worker, ready (a promise), started (its module is ready), current (the entry it converts, or null),
//    asked (the request it answers, or null)}
const converters = [];
let run = null;           // the conversion under way: {queue, all, startedAt, format, quality, doneBytes, totalBytes}
let lastRun = null;       // how the last run went: {seconds, soundSeconds}
let saveFolder = null;    // the folder chosen with the File System Access API, if any
const pageSession = `page-${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;

// --- Texts -----------------------------------------------------------------

function showTexts() {
  document.documentElement.lang = pageLanguage() === 'ja' ? 'ja' : pageLanguage().replace('_', '-');
  $('intro').textContent = translate('OMA ファイルを WAV・FLAC・Apple Lossless・AAC・MP3・Opus のファイルに変換します。変換はこのコンピューターの中で行われ、ファイルはどこにも送られません。');
  $('language-label').textContent = translate('言語');
  $('add-heading').textContent = translate('変換するファイル');
  $('add-files').textContent = translate('ファイルを追加');
  $('add-folder').textContent = translate('フォルダーを追加');
  $('drop-hint').textContent = translate('OMA ファイルやフォルダーをここにドロップすることもできます');
  $('format-label').textContent = translate('形式');
  for (const option of $('format').options) option.textContent = formatLabel(option.value);
  $('quality-label').textContent = translate('音質');
  for (const option of $('quality').options) option.textContent = qualityLabel(option.value);
  // What players level the files' loudness by, measured as they are converted; the sound never changes.
  $('loudness-label').textContent = translate('音量をそろえる値');
  $('loudness').title = translate('音量を測り、プレーヤーが音量をそろえるための値（ReplayGain 2.0、Opus の R128、Apple の Sound Check）をタグに入れます。音声そのものは変えません');
  $('loudness').options[0].textContent = translate('入れない');
  $('loudness').options[1].textContent = translate('曲ごと');
  showFormatNote();
  $('convert').textContent = translate('変換');
  $('cancel').textContent = translate('キャンセル');
  $('clear').textContent = translate('すべて削除');
  $('list-caption').textContent = translate('変換するファイル');
  $('column-file').textContent = translate('ファイル');
  $('column-result').textContent = translate('結果');
  $('column-progress').textContent = translate('進み具合');
  $('column-save').textContent = translate('保存');
  $('empty').textContent = translate('変換するファイルを追加してください');
  $('overall-label').textContent = translate('全体の進み具合');
  $('zip').textContent = translate('すべてを ZIP でダウンロード');
  $('save-folder').textContent = translate('フォルダーに保存');
  $('save-list').textContent = translate('一覧を保存…');
  $('ffmpeg-source').textContent = translate('ソース');
  for (const entry of entries) showRow(entry);
  showSummary();
}

// The formats as the windows name them (the same catalog entries).
function formatLabel(name) {
  switch (name) {
    case 'wav': return translate('WAV');
    case 'flac': return translate('FLAC（ロスレス圧縮）');
    case 'alac': return translate('Apple Lossless（ロスレス圧縮・.m4a）');
    case 'aac': return translate('AAC（非可逆圧縮・.m4a）');
    case 'mp3': return translate('MP3（非可逆圧縮）');
    case 'opus': return translate('Opus（非可逆圧縮）');
    default: return name;
  }
}

function qualityLabel(name) {
  switch (name) {
    case 'small': return translate('小さめ');
    case 'high': return translate('高音質（おすすめ）');
    case 'best': return translate('最高');
    default: return name;
  }
}

// The core's table of formats, once the worker has read it; WAV alone until then.
let formats = [{name: 'wav', extension: '.wav', lossless: true, gains: 'off'}];
const chosenFormat = () => formats.find((format) => format.name === $('format').value) ?? formats[0];

// What the chosen format keeps, and the quality only where it counts.
function showFormatNote() {
  const lossless = chosenFormat().lossless;
  $('quality').disabled = lossless || !!run;
  $('format-note').textContent = lossless
    ? translate('ロスレス: 音声をそのまま保ちます')
    : translate('非可逆: ファイルは小さくなりますが、音声が少し変わります。ATRAC3 などから変換すると、そのぶん少しずつ失われます');
  // Until a person chooses, the loudness values the format has by default.
  if (!localStorage.getItem(kLoudnessKey)) $('loudness').value = chosenFormat().gains;
}

// The format and quality last chosen on this page, kept for the next visit as the windows keep theirs.
const kFormatKey = 'sorvane.format';
const kQualityKey = 'sorvane.quality';
const kLoudnessKey = 'sorvane.loudness';

function takeFormats(table, qualities) {
  formats = table;
  const chosen = localStorage.getItem(kFormatKey) ?? $('format').value;
  $('format').replaceChildren(...table.map((format) => new Option(formatLabel(format.name), format.name)));
  $('format').value = table.some((format) => format.name === chosen) ? chosen : table[0].name;
  const chosenQuality = localStorage.getItem(kQualityKey);
  $('quality').replaceChildren(...qualities.map((quality) => new Option(qualityLabel(quality.name), quality.name)));
  $('quality').value = qualities.some((quality) => quality.name === chosenQuality) ? chosenQuality
                     : qualities.find((quality) => quality.default)?.name ?? qualities[0].name;
  showFormatNote();
}

// The result column of a row: its state, or the outcome and its reason as the windows word them.
function rowText(entry) {
  switch (entry.state) {
    case 'waiting': return [translate('待機中'), ''];
    case 'converting': return [translate('変換中'), ''];
    case 'cancelled': return [translate('変換を中止しました'), ''];
    case 'notStarted': return [translate('変換しませんでした（中止しました）'), ''];
    case 'failed': return [translate('変換中にエラーが起きました（%s）', entry.failure), ''];
    default: return [entry.texts.result, entry.texts.detail];
  }
}

function showRow(entry) {
  const [result, reason] = rowText(entry);
  entry.cells.result.textContent = result;
  entry.cells.reason.textContent = reason;
  entry.cells.reason.hidden = !reason;
  entry.row.className = entry.state;
  // A bar only where it says how far a file got: none for a file that failed or was never converted.
  entry.cells.progress.hidden = ['failed', 'refused', 'cancelled', 'notStarted'].includes(entry.state);
  entry.cells.progress.setAttribute('aria-label', translate('%s の進み具合', entry.path));
  if (entry.link) {
    entry.link.textContent = translate('ダウンロード');
    entry.link.setAttribute('aria-label', translate('%s をダウンロード', fileNameOf(entry.outputPath)));
  }
}

const isCopyProtected = (entry) => entry.state === 'refused' && entry.result?.detail === kCopyProtected;

// A row's state in a word, for a spreadsheet to sort and filter by, as the batch window's list has it.
function stateWord(entry) {
  switch (entry.state) {
    case 'converted': return translate('変換しました');
    case 'warned': return translate('警告つきで変換しました');
    case 'refused': return isCopyProtected(entry) ? translate('著作権保護') : translate('失敗しました');
    case 'failed': return translate('失敗しました');
    case 'cancelled':
    case 'notStarted': return translate('中止しました');
    default: return '';
  }
}

// "4.2": a number with its tenths, in the language's decimal mark.
function withTenths(value) {
  const tenths = Math.round(value * 10);
  return translate('%s.%s', String(Math.floor(tenths / 10)), String(tenths % 10));
}

// "2 分 5 秒、実時間の 38 倍": how long a run took, and its pace against real time, as the command line says them.
function runTimeText({seconds, soundSeconds}) {
  const whole = Math.round(seconds);
  const took = seconds < 9.95 ? translate('%s 秒', withTenths(seconds))
             : whole < 60 ? translate('%s 秒', String(whole))
             : whole < 3600 ? translate('%s 分 %s 秒', String(Math.floor(whole / 60)), String(whole % 60))
             : translate('%s 時間 %s 分', String(Math.floor(whole / 3600)), String(Math.floor((whole % 3600) / 60)));
  if (soundSeconds < 1 || seconds < 0.001) return took;
  const pace = soundSeconds / seconds;
  return took + translate('、') + translate('実時間の %s 倍', pace >= 9.95 ? String(Math.round(pace)) : withTenths(pace));
}

// The run ends: how long it took, and how much sound it converted.
function endRun() {
  if (!run) return;
  const soundSeconds = run.all.filter((entry) => entry.output).reduce((sum, entry) => sum + (entry.result?.soundSeconds ?? 0), 0);
  lastRun = {seconds: (performance.now() - run.startedAt) / 1000, soundSeconds};
  run = null;
}

function showSummary() {
  $('empty').hidden = entries.length > 0;
  $('list').hidden = entries.length === 0;
  const withOutput = entries.filter((entry) => entry.output).length;
  let text = '';
  if (run) {
    text = translate('変換中');
  } else if (entries.some((entry) => entry.state !== 'waiting')) {
    // As the command line and the batch window sum it up.
    const copyProtected = entries.filter(isCopyProtected).length;
    const failed = entries.filter((entry) => entry.state === 'failed' || entry.state === 'refused').length - copyProtected;
    const converted = entries.filter((entry) => entry.output && entry.state === 'converted').length;
    const warned = entries.filter((entry) => entry.output && entry.state === 'warned').length;
    // Every output is read back and checked before it is offered.
    text = translatePlural('変換・確認 %s 件', '変換・確認 %s 件', converted, converted);
    if (warned > 0) text += translate('、') + translatePlural('警告つきで変換 %s 件', '警告つきで変換 %s 件', warned, warned);
    if (failed > 0) text += translate('、') + translatePlural('失敗 %s 件', '失敗 %s 件', failed, failed);
    if (copyProtected > 0)
      text += translate('、') + translatePlural('著作権保護 %s 件（変換できません）', '著作権保護 %s 件（変換できません）',
                                               copyProtected, copyProtected);
    if (entries.some((entry) => entry.state === 'cancelled' || entry.state === 'notStarted'))
      text += translate('（中止しました）');
    if (lastRun) text += translate('、') + runTimeText(lastRun);
  }
  $('summary').textContent = text;
  $('convert').disabled = !!run || !entries.some(isToConvert);
  $('cancel').disabled = !run;
  $('clear').disabled = !!run || entries.length === 0;
  $('zip').disabled = !!run || withOutput === 0;
  $('save-folder').disabled = !!run;
  $('save-list').disabled = !!run || entries.length === 0;
  $('format').disabled = !!run;
  $('loudness').disabled = !!run;
  showFormatNote();
}

// --- The list ----------------------------------------------------------------

// Not converted yet, or converted into another format than the one chosen now.
const isToConvert = (entry) => ['waiting', 'cancelled', 'notStarted', 'failed'].includes(entry.state) ||
  (entry.convertedAs !== undefined && entry.convertedAs !== chosenFormat().name);

const fileNameOf = (path) => path.slice(path.lastIndexOf('/') + 1);

// The output's path below wherever it goes: the input's, its last extension the format's.
function outputPathOf(path, extension) {
  const slash = path.lastIndexOf('/');
  const dot = path.lastIndexOf('.');
  return (dot > slash + 1 ? path.slice(0, dot) : path) + extension;
}

// Two inputs of one name (picked from two folders) must not give one output name;
// an entry converted again keeps its own.
function uniqueOutputPath(entry, extension) {
  const taken = new Set(entries.filter((other) => other !== entry).map((other) => other.outputPath?.toLowerCase()));
  let candidate = outputPathOf(entry.given, extension);
  for (let n = 2; taken.has(candidate.toLowerCase()); ++n)
    candidate = outputPathOf(entry.given, ` (${n})${extension}`);
  return candidate;
}

// Files in name order, as the desktop lists a folder's.
const byPath = (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

function addFiles(files) {
  for (const {file, path: given} of files) {
    // A file is listed once however often it is added.
    if (entries.some((entry) => entry.given === given && entry.file.size === file.size &&
                                entry.file.lastModified === file.lastModified))
      continue;
    // Another file shown by the same path (two folders of one name, or two files
    // picked from two folders, whose folders the browser does not tell): told
    // apart by a number, as their outputs are.
    let path = given;
    for (let n = 2; entries.some((entry) => entry.path === path); ++n) path = `${given} (${n})`;
    const entry = {id: nextId++, file, given, path, state: 'waiting', texts: null, output: null, link: null};
    const row = document.createElement('tr');
    const name = document.createElement('th');
    name.scope = 'row';
    name.textContent = path;
    const result = document.createElement('td');
    const resultLine = document.createElement('span');
    const reason = document.createElement('span');
    reason.className = 'reason';
    result.append(resultLine, reason);
    const progressCell = document.createElement('td');
    const progress = document.createElement('progress');
    progress.max = 1;
    progress.value = 0;
    progressCell.append(progress);
    const save = document.createElement('td');
    row.append(name, result, progressCell, save);
    $('rows').append(row);
    entry.row = row;
    entry.cells = {result: resultLine, reason, progress, save};
    entries.push(entry);
    showRow(entry);
  }
  showSummary();
}

// .oma, and .aa3 and .omg as older software named the same files.
const isOmaName = (name) => /\.(oma|aa3|omg)$/i.test(name);

// The OMA files under a dropped folder (Chromium's file system entries), with their paths.
async function filesUnder(entry, found) {
  if (entry.isFile) {
    if (isOmaName(entry.name)) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      found.push({file, path: entry.fullPath.replace(/^\//, '')});
    }
    return;
  }
  const reader = entry.createReader();
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) break;
    for (const child of batch) await filesUnder(child, found);
  }
}

async function dropped(event) {
  event.preventDefault();
  $('drop').classList.remove('over');
  const found = [];
  const items = [...(event.dataTransfer.items || [])].filter((item) => item.kind === 'file');
  const folderEntries = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  if (folderEntries.length > 0 && folderEntries.every(Boolean)) {
    for (const entry of folderEntries) {
      if (entry.isDirectory) await filesUnder(entry, found);
      else found.push({file: await new Promise((resolve, reject) => entry.file(resolve, reject)), path: entry.name});
    }
  } else {
    for (const file of event.dataTransfer.files) found.push({file, path: file.name});
  }
  addFiles(found.sort(byPath));
}

function clearList() {
  const ids = entries.filter((entry) => entry.output).map((entry) => entry.id);
  for (const entry of entries) if (entry.link) URL.revokeObjectURL(entry.link.href);
  entries.length = 0;
  $('rows').replaceChildren();
  $('overall').value = 0;
  $('save-status').textContent = '';
  // Any converter that runs can take the files away: they live in the page's own folder.
  const live = converters.find((converter) => converter.started);
  if (live && ids.length) live.worker.postMessage({type: 'discard', ids});
  showSummary();
}

// --- The workers ---------------------------------------------------------------

// A new converter, ready once its module is: the formats it reports are the core's.
function startConverter() {
  const converter = {worker: new Worker('worker.js'), ready: null, started: false, current: null, asked: null};
  converter.ready = new Promise((resolve, reject) => {
    // Before it is ready, a failure is the start's; after, the file's it was converting.
    const failed = (why) => (converter.started ? converterFailed(converter, why) : reject(new Error(why)));
    converter.worker.onmessage = (event) => {
      const message = event.data;
      if (message.type === 'ready') {
        converter.started = true;
        takeFormats(message.formats, message.qualities);
        resolve();
        askFreeConverters();
      } else if (message.type === 'failed') {
        failed(message.message);
      } else {
        fromWorker(converter, message);
      }
    };
    converter.worker.onerror = (event) => failed(event.message || 'error');
  });
  converter.ready.catch(() => {
    converter.worker.terminate();
    converterLost(converter);
  });
  converter.worker.postMessage({type: 'start', folder: pageSession, catalog: catalogMessages()});
  converters.push(converter);
  return converter;
}

function startFirstConverter() {
  startConverter().ready.catch((error) => {
    $('summary').textContent = translate('変換の準備ができませんでした（%s）', error.message);
  });
}

// As many converters as the machine has cores, no more than there are files.
function convertersFor(files) {
  const wanted = Math.max(1, Math.min(files, navigator.hardwareConcurrency || 1));
  while (converters.length < wanted) startConverter();
  return converters.slice(0, wanted);
}

// Requests (the texts of results, CRCs), each answered by its own number, so
// that two asked at once never take each other's answer. Each goes to a
// converter that is ready and converting nothing, first come first served,
// before that converter takes another file; one whose converter fails or is
// ended is asked again of another, so that every request is answered.
const requests = [];  // waiting for a free converter: {message, resolve}
let nextRequest = 1;
function askWorker(message) {
  return new Promise((resolve) => {
    requests.push({message: {...message, request: nextRequest++}, resolve});
    askFreeConverters();
  });
}

// Hands the waiting requests to the converters free to answer them.
function askFreeConverters() {
  for (const converter of converters) {
    if (!requests.length) return;
    if (!converter.started || converter.current || converter.asked) continue;
    converter.asked = requests.shift();
    converter.worker.postMessage(converter.asked.message);
  }
}

// A converter has answered or converted: a waiting request first, then the run's next file.
function converterFree(converter) {
  askFreeConverters();
  if (!converter.asked) convertNext(converter);
}

// Its request back in line, for another converter: this one is failing or being ended.
function askAgainElsewhere(converter) {
  if (!converter.asked) return;
  requests.unshift(converter.asked);
  converter.asked = null;
}

function fromWorker(converter, message) {
  switch (message.type) {
    case 'progress': return progressed(message.id, message.done, message.total);
    case 'converted': return converted(converter, message);
    case 'described':
    case 'crc': {
      const asked = converter.asked;
      if (!asked || asked.message.request !== message.request) return;
      converter.asked = null;
      asked.resolve(message);
      return converterFree(converter);
    }
  }
}

// A converter failed in the middle of a file (the module aborted, say): that
// file says so, a new converter takes its place, and it goes on with the
// next; a request it was answering goes to another.
function converterFailed(converter, why) {
  const converting = run && converter.current;
  if (!converting && !converter.asked) return;
  askAgainElsewhere(converter);
  const entry = converting ? converter.current : null;
  if (entry) {
    entry.state = 'failed';
    entry.failure = why;
    settled(converter, entry);
  }
  const replacement = replaceConverter(converter, entry);
  replacement.ready.then(() => converterFree(replacement), () => {});
  askFreeConverters();
}

// A converter that could not start leaves the pool. With none left
// to go on, the run ends here: the files it had not reached say so, rather
// than wait for ever; the next run starts converters anew.
function converterLost(converter) {
  const index = converters.indexOf(converter);
  if (index >= 0) converters.splice(index, 1);
  if (!run || converters.length > 0) return;
  for (const entry of run.queue) {
    entry.state = 'notStarted';
    showRow(entry);
  }
  endRun();
  showSummary();
}

// A file of the run is done with, whatever came of it.
function settled(converter, entry) {
  entry.cells.progress.value = 1;
  entry.fraction = 0;
  run.doneBytes += entry.file.size;
  converter.current = null;
  showRow(entry);
  showOverall();
}

// Ends a converter, and with it the output it was writing for `unfinished`,
// if any; a new one takes its place.
function replaceConverter(converter, unfinished) {
  askAgainElsewhere(converter);
  converter.worker.terminate();
  const index = converters.indexOf(converter);
  const replacement = startConverter();
  converters.splice(converters.indexOf(replacement), 1);
  converters.splice(index, 1, replacement);
  if (unfinished) replacement.worker.postMessage({type: 'discard', ids: [unfinished.id]});
  return replacement;
}

function entryById(id) {
  return entries.find((entry) => entry.id === id);
}

function showOverall() {
  if (!run) return;
  const inFlight = converters.reduce((sum, converter) =>
    sum + (converter.current ? converter.current.fraction * converter.current.file.size : 0), 0);
  $('overall').value = run.totalBytes > 0 ? (run.doneBytes + inFlight) / run.totalBytes : 0;
}

function progressed(id, done, total) {
  const entry = entryById(id);
  if (!entry || !run) return;
  entry.fraction = total > 0 ? done / total : 1;
  entry.cells.progress.value = entry.fraction;
  showOverall();
}

async function converted(converter, {id, result, texts, file}) {
  const entry = entryById(id);
  if (!entry || !run) return;
  entry.result = result;
  entry.texts = texts;
  entry.state = result.outcome === kCancelled ? 'cancelled'
              : result.outcome !== kDone ? 'refused'
              : result.detail !== kNoDetail ? 'warned' : 'converted';
  entry.convertedAs = run.format;
  if (file) offer(entry, file);
  settled(converter, entry);
  converterFree(converter);
  if (file && saveFolder) await saveInto(saveFolder, [entry]);
}

// Offers an output as a download as soon as it is there.
function offer(entry, file) {
  entry.output = file;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(file);
  link.download = fileNameOf(entry.outputPath);
  entry.cells.save.replaceChildren(link);
  entry.link = link;
}

// The converter takes the next file of the run; the run ends when none is left and none converts.
function convertNext(converter) {
  if (!run) return;
  const entry = run.queue.shift();
  if (!entry) {
    if (converters.some((other) => other.current)) return;
    endRun();
    $('overall').value = 1;
    showSummary();
    return;
  }
  converter.current = entry;
  entry.state = 'converting';
  entry.fraction = 0;
  showRow(entry);
  converter.worker.postMessage({type: 'convert', id: entry.id, file: entry.file, format: run.format, quality: run.quality,
                                gains: run.gains, tags: true});
}

async function convertAll() {
  if (run) return;
  const queue = entries.filter(isToConvert);
  if (queue.length === 0) return;
  const format = chosenFormat();
  for (const entry of queue) {
    // Converted before into another format: that output goes, the new one takes its place.
    if (entry.link) URL.revokeObjectURL(entry.link.href);
    entry.cells.save.replaceChildren();
    entry.link = null;
    entry.output = null;
    entry.crc = undefined;
    entry.state = 'waiting';
    entry.outputPath = null;
  }
  for (const entry of queue) {
    entry.outputPath = uniqueOutputPath(entry, format.extension);
    entry.cells.progress.value = 0;
    showRow(entry);
  }
  lastRun = null;
  run = {queue, all: [...queue], startedAt: performance.now(), format: format.name, quality: $('quality').value,
         gains: localStorage.getItem(kLoudnessKey) ? $('loudness').value : 'default', doneBytes: 0,
         totalBytes: queue.reduce((sum, entry) => sum + entry.file.size, 0)};
  $('overall').value = 0;
  showSummary();
  const pool = convertersFor(queue.length);
  let started = 0;
  await Promise.all(pool.map((converter) => converter.ready.then(() => {
    ++started;
    if (!converter.asked) convertNext(converter);
  }, () => {})));
  if (started === 0 && run) {
    // Not one converter could start: nothing was converted.
    for (const entry of queue) {
      entry.state = 'notStarted';
      showRow(entry);
    }
    endRun();
    showSummary();
  }
}

// A conversion in a worker cannot be interrupted from here: the workers
// converting are ended, with them the files they were writing, and new ones
// take their places.
function cancel() {
  if (!run) return;
  for (const entry of run.queue) {
    entry.state = 'notStarted';
    showRow(entry);
  }
  const busy = converters.filter((converter) => converter.current);
  endRun();
  for (const converter of busy) {
    converter.current.state = 'cancelled';
    showRow(converter.current);
    replaceConverter(converter, converter.current);
  }
  showSummary();
}

// --- Saving ------------------------------------------------------------------

// An archive is named after what it holds: the folder all of it came from,
// its one file, or else how many files it holds.
function zipName(done) {
  const folders = new Set(done.map((entry) => (entry.outputPath.includes('/') ? entry.outputPath.split('/')[0] : '')));
  if (folders.size === 1 && !folders.has('')) return `${[...folders][0]}.zip`;
  if (done.length === 1) return `${fileNameOf(done[0].outputPath).replace(/\.[^.]*$/, '')}.zip`;
  return `${translatePlural('変換したファイル %s 件', '変換したファイル %s 件', done.length, done.length)}.zip`;
}

async function downloadZip() {
  const done = entries.filter((entry) => entry.output);
  const zipped = [];
  for (const entry of done) {
    if (entry.crc === undefined) entry.crc = (await askWorker({type: 'crc', file: entry.output})).crc;
    zipped.push({name: entry.outputPath, blob: entry.output, crc: entry.crc});
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(zipBlob(zipped));
  link.download = zipName(done);
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// Writes outputs into the chosen folder, their sub-folders made as needed. A
// file of the same name already there is the person's: it is kept, and the
// status says how many were not saved for it, as the desktop batch does.
async function saveInto(folder, saved) {
  let written = 0, kept = 0;
  for (const entry of saved) {
    try {
      const parts = entry.outputPath.split('/');
      let into = folder;
      for (const part of parts.slice(0, -1)) into = await into.getDirectoryHandle(part, {create: true});
      const name = parts[parts.length - 1];
      const there = await into.getFileHandle(name).then(() => true, () => false);
      if (there) {
        ++kept;
        continue;
      }
      const handle = await into.getFileHandle(name, {create: true});
      const writable = await handle.createWritable();
      await entry.output.stream().pipeTo(writable);
      ++written;
    } catch (error) {
      $('save-status').textContent = translate('%s を保存できませんでした（%s）', entry.outputPath, error.message);
      return;
    }
  }
  let status = translatePlural('%s 件を %s に保存しました', '%s 件を %s に保存しました', written, written, folder.name);
  if (kept > 0)
    status += translate('、') + translatePlural('%s 件は同じ名前のファイルがあるため保存しませんでした',
                                               '%s 件は同じ名前のファイルがあるため保存しませんでした', kept, kept);
  $('save-status').textContent = status;
}

async function chooseSaveFolder() {
  let folder;
  try {
    folder = await window.showDirectoryPicker({mode: 'readwrite'});
  } catch (error) {
    return;  // the person closed the picker
  }
  saveFolder = folder;
  await saveInto(folder, entries.filter((entry) => entry.output));
}

// Every row as CSV, as the desktop batch window saves its list: the file, the
// result, the reason, the output, the state in a word, and whether the output
// was checked (every output the page offers was); UTF-8 with its byte order
// mark, so that spreadsheets read the names in any language.
function listAsCsv() {
  // Where the language writes "4,2", spreadsheets (Excel among them) part the fields by ";".
  const separator = translate('%s.%s') === '%s,%s' ? ';' : ',';
  const field = (text) => (/["\r\n]/.test(text) || text.includes(separator) ? `"${text.replaceAll('"', '""')}"` : text);
  const lines = [[translate('ファイル'), translate('結果'), translate('理由'), translate('保存先'), translate('状態'),
                  translate('確認')]];
  for (const entry of entries) {
    const [result, reason] = rowText(entry);
    lines.push([entry.path, result, reason, entry.output ? entry.outputPath : '', stateWord(entry),
                entry.output ? translate('確認済み') : '']);
  }
  return '\uFEFF' + lines.map((line) => line.map(field).join(separator)).join('\r\n') + '\r\n';
}

function downloadList() {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([listAsCsv()], {type: 'text/csv;charset=utf-8'}));
  link.download = translate('変換結果.csv');
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// --- Start -------------------------------------------------------------------

async function chooseLanguage(language) {
  await useLanguage(language);
  $('language').value = language;
  showTexts();
  for (const converter of converters) converter.worker.postMessage({type: 'catalog', catalog: catalogMessages()});
  // Results already shown, in the new language, worded by the core as before.
  const described = entries.filter((entry) => entry.texts);
  if (described.length && converters.length) {
    const {texts} = await askWorker({type: 'describe', results: described.map((entry) => entry.result)});
    described.forEach((entry, index) => {
      entry.texts = texts[index];
      showRow(entry);
    });
  }
}

// Outputs of pages closed before: folders of the private file system no page holds.
async function removeLeftovers() {
  try {
    const root = await navigator.storage.getDirectory();
    const work = await root.getDirectoryHandle('sorvane-work', {create: true});
    const held = new Set((await navigator.locks.query()).held.map((lock) => lock.name));
    for await (const name of work.keys())
      if (name !== pageSession && !held.has(`sorvane-${name}`)) await work.removeEntry(name, {recursive: true}).catch(() => {});
  } catch (error) {
    // No private file system: the outputs are in memory and go with the page.
  }
}

async function main() {
  let available = [];
  try {
    available = await (await fetch('catalogs/index.json')).json();
  } catch (error) {
    available = [];
  }
  // Only the languages this build has catalogs for.
  for (const option of $('language').options) option.hidden = option.value !== 'ja' && !available.includes(option.value);
  const stored = localStorage.getItem('sorvane.language');
  const language = stored && (stored === 'ja' || available.includes(stored)) ? stored
                 : languageFor(navigator.languages || [navigator.language], available);
  await chooseLanguage(language).catch(() => chooseLanguage('ja'));

  if (typeof WebAssembly !== 'object' || typeof Worker !== 'function') {
    $('summary').textContent = translate('このブラウザーでは変換できません（WebAssembly と Web Worker が必要です）');
    return;
  }
  // Kept for working offline from now on; a page served without it still converts.
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('offline.js').catch(() => {});
  // The page's outputs live in its own folder for as long as it is open.
  if (navigator.locks) navigator.locks.request(`sorvane-${pageSession}`, () => new Promise(() => {}));
  await removeLeftovers();
  startFirstConverter();

  $('language').addEventListener('change', async () => {
    localStorage.setItem('sorvane.language', $('language').value);
    await chooseLanguage($('language').value);
  });
  $('format').addEventListener('change', () => {
    localStorage.setItem(kFormatKey, $('format').value);
    showSummary();
  });
  $('quality').addEventListener('change', () => localStorage.setItem(kQualityKey, $('quality').value));
  const loudnessKept = localStorage.getItem(kLoudnessKey);
  $('loudness').value = loudnessKept === 'track' || loudnessKept === 'off' ? loudnessKept : chosenFormat().gains;
  $('loudness').addEventListener('change', () => localStorage.setItem(kLoudnessKey, $('loudness').value));
  $('add-files').addEventListener('click', () => $('files').click());
  $('add-folder').addEventListener('click', () => $('folder').click());
  $('files').addEventListener('change', () => {
    addFiles([...$('files').files].map((file) => ({file, path: file.name})));
    $('files').value = '';
  });
  $('folder').addEventListener('change', () => {
    addFiles([...$('folder').files].filter((file) => isOmaName(file.name))
      .map((file) => ({file, path: file.webkitRelativePath || file.name})).sort(byPath));
    $('folder').value = '';
  });
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', dropped);
  // A file dropped beside the zone must not make the browser leave the page for it.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => event.preventDefault());
  $('convert').addEventListener('click', convertAll);
  $('cancel').addEventListener('click', cancel);
  $('clear').addEventListener('click', clearList);
  $('zip').addEventListener('click', downloadZip);
  $('save-list').addEventListener('click', downloadList);
  // Installed as an app, the page is offered for OMA files ("Open with"): the
  // files it is opened with, now or while it is open, join the list.
  if ('launchQueue' in window) {
    window.launchQueue.setConsumer(async (launch) => {
      const opened = [];
      for (const handle of launch.files || [])
        if (handle.kind === 'file') opened.push({file: await handle.getFile(), path: handle.name});
      addFiles(opened.sort(byPath));
    });
  }
  if (typeof window.showDirectoryPicker === 'function') {
    $('save-folder').hidden = false;
    $('save-folder').addEventListener('click', chooseSaveFolder);
  }
  document.body.dataset.ready = 'true';
}

main();
