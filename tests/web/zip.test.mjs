// The zip archive of the page's outputs, read back by Python's zipfile: plain,
// and with every Zip64 record (its limits lowered so that small entries pass them).
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {randomBytes} from 'node:crypto';
import {writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {test} from 'node:test';
import {zipBlob} from '../../web/zip.js';
import {scratch} from './support.mjs';


function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; ++bit) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

// What Python's zipfile reads in `archive`: each entry's name and its bytes in hex, after its own check.
function readBack(archive) {
  return JSON.parse(execFileSync('python3', ['-c', `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    print(json.dumps([[i.filename, z.read(i).hex()] for i in z.infolist()]))`, archive], {encoding: 'utf8'}));
}

for (const [what, limits] of [['plain', {}], ['Zip64 sizes, offsets and count', {max32: 100, max16: 2}]]) {
  test(`a zip archive that zipfile reads: ${what}`, async () => {
    const contents = [['Album/one.wav', randomBytes(50)], ['Album/二.wav', randomBytes(150)], ['three.flac', randomBytes(300)]];
    const entries = contents.map(([name, bytes]) => ({name, blob: new Blob([bytes]), crc: crc32(bytes)}));
    const archive = join(scratch('zip'), 'out.zip');
    writeFileSync(archive, Buffer.from(await zipBlob(entries, new Date(2026, 11, 16, 12, 0, 0), limits).arrayBuffer()));
    assert.deepEqual(readBack(archive), contents.map(([name, bytes]) => [name, bytes.toString('hex')]));
  });
}
