// The page's converter, off the page's own thread: it holds the core's
// WebAssembly module and converts one file at a time, reading the File in
// slices and writing the output into the origin's private file system (or
// memory, where the browser has none), so that neither is held twice.
//
// Messages in:  {type: 'start', folder, catalog}, {type: 'catalog', catalog},
//               {type: 'convert', id, file, format, quality, gains, tags}, {type: 'describe', request, results},
//               {type: 'crc', request, file}, {type: 'discard', ids}
// Messages out: {type: 'ready', formats, qualities}, {type: 'failed', message}, {type: 'progress', id, done, total},
//               {type: 'converted', id, result, texts, file}, {type: 'described', request, texts},
//               {type: 'crc', request, crc}
// A reply to a request carries its number: two asked at once are never mixed up.
'use strict';
importScripts('sorvane-core.js');

let core = null;
let catalog = null;  // msgid -> translation; null for the texts as written
let folder = null;   // this page's folder in the private file system, or null for memory
let folderName = '';
let converting = null;
let formats = [];    // the core's table of formats: name, extension, lossless

// The private file system's file of output `id`.
const outputFileName = (id) => `${id}.out`;

// What the core is told of a failed write: no room, or another failure.
const storageFailure = (error) => (error.name === 'QuotaExceededError' ? 'ENOSPC' : 'EIO');

// Where the outputs are prepared: a file of the private file system written
// through a synchronous handle, straight from the module's memory.
class DiskOutput {
  constructor(fileHandle, access) {
    this.fileHandle = fileHandle;
    this.access = access;
    this.committed = false;
  }
  write(bytes, at) {
    try {
      return this.access.write(bytes, {at}) === bytes.length ? null : 'ENOSPC';
    } catch (error) {
      return storageFailure(error);
    }
  }
  read(bytes, at) {
    try {
      return this.access.read(bytes, {at}) === bytes.length ? null : 'EIO';
    } catch (error) {
      return storageFailure(error);
    }
  }
  commit() {
    try {
      this.access.flush();
      this.committed = true;
      return null;
    } catch (error) {
      return storageFailure(error);
    }
  }
  close() {
    this.access.close();
  }
  async result() {
    return this.committed ? this.fileHandle.getFile() : null;
  }
  async discard() {
    await folder.removeEntry(this.fileHandle.name).catch(() => {});
  }
}

// The same in memory, for a browser without the private file system's
// synchronous handles: the parts as written, the header put right in place.
class MemoryOutput {
  constructor() {
    this.parts = [];
    this.size = 0;
    this.committed = false;
  }
  write(bytes, at) {
    try {
      if (at === this.size) {
        this.parts.push(bytes.slice());
        this.size += bytes.length;
        return null;
      }
      let start = 0;
      for (const part of this.parts) {
        const from = Math.max(at, start), to = Math.min(at + bytes.length, start + part.length);
        if (from < to) part.set(bytes.subarray(from - at, to - at), from - start);
        start += part.length;
      }
      return at + bytes.length <= this.size ? null : 'EIO';
    } catch (error) {
      return 'ENOSPC';  // no memory left for the copy
    }
  }
  read(bytes, at) {
    if (at + bytes.length > this.size) return 'EIO';
    let start = 0;
    for (const part of this.parts) {
      const from = Math.max(at, start), to = Math.min(at + bytes.length, start + part.length);
      if (from < to) bytes.set(part.subarray(from - start, to - start), from - at);
      start += part.length;
    }
    return null;
  }
  commit() {
    this.committed = true;
    return null;
  }
  close() {}
  async result() {
    return this.committed ? new Blob(this.parts) : null;
  }
  async discard() {
    this.parts = [];
  }
}

const inputs = [];   // number -> File
const outputs = [];  // number -> DiskOutput or MemoryOutput
const reader = new FileReaderSync();
let lastReport = 0;

const host = {
  inputFiles: new Map(),
  outputsPrepared: new Map(),
  openInput(name) {
    const file = this.inputFiles.get(name);
    if (!file) return -1;
    inputs.push(file);
    return inputs.length - 1;
  },
  inputSize(input) {
    return inputs[input].size;
  },
  readInput(input, into, offset) {
    try {
      const bytes = new Uint8Array(reader.readAsArrayBuffer(inputs[input].slice(offset, offset + into.length)));
      into.set(bytes);
      return bytes.length;
    } catch (error) {
      return -1;  // changed or gone since it was picked
    }
  },
  closeInput(input) {
    inputs[input] = null;
  },
  openOutput(name) {
    const output = this.outputsPrepared.get(name);
    if (!output) return -1;
    outputs.push(output);
    return outputs.length - 1;
  },
  writeOutput(output, bytes, at) {
    return outputs[output].write(bytes, at);
  },
  readOutput(output, bytes, at) {
    return outputs[output].read(bytes, at);
  },
  commitOutput(output) {
    return outputs[output].commit();
  },
  closeOutput(output) {
    outputs[output].close();
    outputs[output] = null;
  },
  translate(message) {
    return catalog && Object.hasOwn(catalog, message) ? catalog[message] : null;
  },
  progress(done, total) {
    const now = performance.now();
    if (now - lastReport < 100 && done < total) return;
    lastReport = now;
    postMessage({type: 'progress', id: converting, done, total});
  },
};

async function prepareOutput(id) {
  if (folder) {
    try {
      const fileHandle = await folder.getFileHandle(outputFileName(id), {create: true});
      const access = await fileHandle.createSyncAccessHandle();
      access.truncate(0);
      return new DiskOutput(fileHandle, access);
    } catch (error) {
      // No room or no handle to be had: memory will do for this one.
    }
  }
  return new MemoryOutput();
}

function describe(result) {
  core._sorvane_describe(result.outcome, result.detail, result.codecId, result.systemError);
  return {
    result: core.UTF8ToString(core._sorvane_last_result_text()),
    detail: core.UTF8ToString(core._sorvane_last_detail_text()),
  };
}

async function convert({id, file, format, quality, gains, tags}) {
  const output = await prepareOutput(id);
  // The output's name ends as its format's files do: the core writes a format under its own extension only.
  const extension = formats.find((known) => known.name === format)?.extension ?? '';
  const inputName = `input-${id}`, outputName = `output-${id}${extension}`;
  host.inputFiles.set(inputName, file);
  host.outputsPrepared.set(outputName, output);
  converting = id;
  lastReport = 0;
  const outcome = core.ccall('sorvane_convert', 'number', ['string', 'string', 'string', 'string', 'string', 'number'],
                             [inputName, outputName, format, quality, gains ?? 'off', tags ? 1 : 0]);
  converting = null;
  host.inputFiles.delete(inputName);
  host.outputsPrepared.delete(outputName);
  const result = {
    outcome,
    detail: core._sorvane_last_detail(),
    codecId: core._sorvane_last_codec_id(),
    systemError: core._sorvane_last_system_error(),
    soundSeconds: core._sorvane_last_sound_seconds(),
  };
  const made = await output.result();
  if (!made) await output.discard();
  postMessage({type: 'converted', id, result, texts: describe(result), file: made});
}

// The zip archive's CRC-32 of an output, read back in slices.
function crcOf(file) {
  const sliceSize = 4 << 20;
  const buffer = core._malloc(sliceSize);
  let crc = 0;
  try {
    for (let at = 0; at < file.size; at += sliceSize) {
      const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(at, at + sliceSize)));
      core.HEAPU8.set(bytes, buffer);
      crc = core._sorvane_crc32(crc, buffer, bytes.length) >>> 0;
    }
  } finally {
    core._free(buffer);
  }
  return crc;
}

async function start(message) {
  catalog = message.catalog;
  folderName = message.folder;
  try {
    const root = await navigator.storage.getDirectory();
    const work = await root.getDirectoryHandle('sorvane-work', {create: true});
    folder = await work.getDirectoryHandle(folderName, {create: true});
    // Synchronous handles are what keeps large outputs out of memory; without them, memory.
    if (typeof FileSystemFileHandle === 'undefined' || !FileSystemFileHandle.prototype.createSyncAccessHandle)
      folder = null;
  } catch (error) {
    folder = null;
  }
  core = await createSorvaneCore({sorvaneHost: host});
  // The formats and quality steps, from the core's own table.
  formats = JSON.parse(core.UTF8ToString(core._sorvane_formats()));
  postMessage({type: 'ready', formats, qualities: JSON.parse(core.UTF8ToString(core._sorvane_qualities()))});
}

// One message at a time, in order: a conversion's awaits must not let the next one start.
let queue = Promise.resolve();
onmessage = (event) => {
  const message = event.data;
  queue = queue.then(async () => {
    switch (message.type) {
      case 'start': return start(message);
      case 'catalog': catalog = message.catalog; return;
      case 'convert': return convert(message);
      case 'describe': postMessage({type: 'described', request: message.request, texts: message.results.map(describe)}); return;
      case 'crc': postMessage({type: 'crc', request: message.request, crc: crcOf(message.file)}); return;
      case 'discard':
        if (folder) for (const id of message.ids) await folder.removeEntry(outputFileName(id)).catch(() => {});
        return;
    }
  }).catch((error) => postMessage({type: 'failed', message: String(error)}));
};
