// The module's view of the page's files (linked in with emcc --js-library):
// each call goes to the host object the Web Worker gives the module
// (Module.sorvaneHost, see worker.js), which holds the person's File objects
// and the outputs it prepared. Failures come back as the C library's errno
// values, which the core turns into its reasons.
mergeInto(LibraryManager.library, {
  $sorvaneErrno: function (name) {
    switch (name) {
      case 'ENOSPC': return {{{ cDefine('ENOSPC') }}};
      case 'EACCES': return {{{ cDefine('EACCES') }}};
      case 'ENOENT': return {{{ cDefine('ENOENT') }}};
      default: return {{{ cDefine('EIO') }}};
    }
  },
  sorvane_input_open: function (name) {
    return Module.sorvaneHost.openInput(UTF8ToString(name));
  },
  sorvane_input_size: function (input) {
    return Module.sorvaneHost.inputSize(input);
  },
  sorvane_input_read: function (input, buffer, size, offset) {
    return Module.sorvaneHost.readInput(input, HEAPU8.subarray(buffer, buffer + size), offset);
  },
  sorvane_input_close: function (input) {
    Module.sorvaneHost.closeInput(input);
  },
  sorvane_output_open: function (name) {
    return Module.sorvaneHost.openOutput(UTF8ToString(name));
  },
  sorvane_output_write__deps: ['$sorvaneErrno'],
  sorvane_output_write: function (output, data, size, offset) {
    const failure = Module.sorvaneHost.writeOutput(output, HEAPU8.subarray(data, data + size), offset);
    return failure ? sorvaneErrno(failure) : 0;
  },
  sorvane_output_read__deps: ['$sorvaneErrno'],
  sorvane_output_read: function (output, buffer, size, offset) {
    const failure = Module.sorvaneHost.readOutput(output, HEAPU8.subarray(buffer, buffer + size), offset);
    return failure ? sorvaneErrno(failure) : 0;
  },
  sorvane_output_commit__deps: ['$sorvaneErrno'],
  sorvane_output_commit: function (output) {
    const failure = Module.sorvaneHost.commitOutput(output);
    return failure ? sorvaneErrno(failure) : 0;
  },
  sorvane_output_close: function (output) {
    Module.sorvaneHost.closeOutput(output);
  },
  sorvane_translate__deps: ['malloc'],
  sorvane_translate: function (message) {
    const text = Module.sorvaneHost.translate(UTF8ToString(message));
    if (text === null || text === undefined) return 0;
    const size = lengthBytesUTF8(text) + 1;
    const copy = _malloc(size);
    stringToUTF8(text, copy, size);
    return copy;
  },
  sorvane_progress: function (done, total) {
    Module.sorvaneHost.progress(done, total);
  },
});
