// The page's in-memory files (web/web_files.h) for the page's scripts, as Module.velmoFiles. Part of the
// program's own script (velmo.js): it runs inside the module, before the program starts.
Module.velmoFiles = (() => {
  const withPath = (path, call) => {
    const p = allocateUTF8(path);
    try { return call(p); } finally { _free(p); }
  };
  return {
    // Keeps bytes (a Uint8Array) as the file at path: 0, or the error number why not. A file over the
    // store's bounds keeps its name, and reading it tells the user why.
    put(path, bytes) {
      const data = _malloc(bytes.length || 1);
      HEAPU8.set(bytes, data);
      try { return withPath(path, (p) => _velmo_file_put(p, data, bytes.length)); } finally { _free(data); }
    },
    // A copy of the file's bytes, or null when there is none.
    get(path) {
      return withPath(path, (p) => {
        const n = _velmo_file_size(p);
        if (n < 0) return null;
        const data = _velmo_file_data(p);
        return HEAPU8.slice(data, data + n);
      });
    },
    // Removes the file: 0, or the error number why not.
    remove(path) { return withPath(path, _velmo_file_remove); },
    exists(path) { return withPath(path, (p) => _velmo_file_size(p) >= 0); },
  };
})();
