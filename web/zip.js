// A zip archive of the outputs, stored as they are (sound does not shrink by
// deflating it), made as a Blob of the outputs themselves: nothing is copied
// into memory but the headers. Zip64 records are added where an entry, an
// offset or the count passes what the plain fields hold.

const kMax32 = 0xffffffff;
const kMax16 = 0xffff;
const kUtf8Names = 0x0800;

class Fields {
  constructor(size) {
    this.bytes = new Uint8Array(size);
    this.view = new DataView(this.bytes.buffer);
    this.at = 0;
  }
  u16(value) { this.view.setUint16(this.at, value, true); this.at += 2; return this; }
  u32(value) { this.view.setUint32(this.at, value, true); this.at += 4; return this; }
  u64(value) { this.view.setBigUint64(this.at, BigInt(value), true); this.at += 8; return this; }
  raw(bytes) { this.bytes.set(bytes, this.at); this.at += bytes.length; return this; }
}

function dosTime(date) {
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

// `entries`: [{name, blob, crc}] (name with "/" between folders, crc the
// CRC-32 of the blob's bytes). Returns the archive as a Blob. `max32` and
// `max16`, the values from which the plain fields give way to Zip64, are
// lowered by the tests to reach Zip64 without writing gigabytes.
export function zipBlob(entries, when = new Date(), {max32 = kMax32, max16 = kMax16} = {}) {
  const encoder = new TextEncoder();
  const {time, date} = dosTime(when);
  const parts = [];
  const central = [];
  let offset = 0;
  for (const {name, blob, crc} of entries) {
    const nameBytes = encoder.encode(name);
    const size = blob.size;
    const bigSize = size >= max32;
    const local = new Fields(30 + nameBytes.length + (bigSize ? 20 : 0));
    local.u32(0x04034b50).u16(bigSize ? 45 : 20).u16(kUtf8Names).u16(0).u16(time).u16(date).u32(crc)
      .u32(bigSize ? kMax32 : size).u32(bigSize ? kMax32 : size).u16(nameBytes.length).u16(bigSize ? 20 : 0)
      .raw(nameBytes);
    if (bigSize) local.u16(0x0001).u16(16).u64(size).u64(size);
    parts.push(local.bytes, blob);

    const bigOffset = offset >= max32;
    const extra = (bigSize ? 16 : 0) + (bigOffset ? 8 : 0);
    const entry = new Fields(46 + nameBytes.length + (extra ? 4 + extra : 0));
    entry.u32(0x02014b50).u16(45).u16(extra ? 45 : 20).u16(kUtf8Names).u16(0).u16(time).u16(date).u32(crc)
      .u32(bigSize ? kMax32 : size).u32(bigSize ? kMax32 : size).u16(nameBytes.length).u16(extra ? 4 + extra : 0)
      .u16(0).u16(0).u16(0).u32(0).u32(bigOffset ? kMax32 : offset).raw(nameBytes);
    if (extra) {
      entry.u16(0x0001).u16(extra);
      if (bigSize) entry.u64(size).u64(size);
      if (bigOffset) entry.u64(offset);
    }
    central.push(entry.bytes);
    offset += local.bytes.length + size;
  }
  const centralSize = central.reduce((sum, bytes) => sum + bytes.length, 0);
  const centralOffset = offset;
  parts.push(...central);
  const bigEnd = centralOffset >= max32 || centralSize >= max32 || entries.length >= max16;
  if (bigEnd) {
    const record = new Fields(56 + 20);
    record.u32(0x06064b50).u64(44).u16(45).u16(45).u32(0).u32(0).u64(entries.length).u64(entries.length)
      .u64(centralSize).u64(centralOffset);
    record.u32(0x07064b50).u32(0).u64(centralOffset + centralSize).u32(1);
    parts.push(record.bytes);
  }
  const end = new Fields(22);
  // Past the plain fields, each holds its all-ones mark and the Zip64 record the value.
  const count = bigEnd ? kMax16 : entries.length;
  end.u32(0x06054b50).u16(0).u16(0).u16(count).u16(count)
    .u32(bigEnd ? kMax32 : centralSize).u32(bigEnd ? kMax32 : centralOffset).u16(0);
  parts.push(end.bytes);
  return new Blob(parts, {type: 'application/zip'});
}
